"""Tests marked vorn::serial among tests that run in parallel: a test that
runs alone starts once every test before it has finished and nothing starts
beside it; tests of one group never overlap, and wait for their group
without holding back the others. The fixture (run_serial.cpp) checks for
overlaps itself; the runs here check the reports and the order of events."""

import json
import re
import unittest

import harness
from harness import PREVIEW, normalise, run

FIXTURE = "fixture_run_serial"
JSON = ("-Z", "unstable-options", "--format", "json")
MAIN = ("--skip", "stuck::")

# The fixture's tests in registration order, but the stuck ones.
ORDER = ["serial::" + n for n in (
    "free_1", "free_2", "free_3", "g_alone", "g_free_1", "g_free_2", "h_db_1", "h_db_2",
    "h_db_3", "h_files_1", "h_files_2", "i_free_after_groups", "j_ignored_alone", "k_free",
    "l_db_rows::0", "l_db_rows::1", "m_alone_types::int", "m_alone_types::long",
    "n_fixture::alone", "o_free")]
IGNORED = {"serial::j_ignored_alone": "not today"}
# The ignored test runs nothing, so it is kept apart from nothing.
ALONE = {"serial::g_alone", "serial::m_alone_types::int", "serial::m_alone_types::long",
         "serial::n_fixture::alone"}
GROUP = {"serial::h_db_1": "db", "serial::h_db_2": "db", "serial::h_db_3": "db",
         "serial::l_db_rows::0": "db", "serial::l_db_rows::1": "db",
         "serial::h_files_1": "files", "serial::h_files_2": "files"}
EXEC_TIME = re.compile(rb'"exec_time": [0-9.e+-]+')


def events(result):
    return [json.loads(line) for line in result.stdout.decode().splitlines()]


def starts(result):
    return [e["name"] for e in events(result) if e["type"] == "test" and e["event"] == "started"]


def run_lines(order):
    """The test lines of a passing JSON run of `order`, sorted."""
    lines = []
    for name in order:
        lines.append('{ "type": "test", "event": "started", "name": "%s" }' % name)
        if name in IGNORED:
            lines.append('{ "type": "test", "name": "%s", "event": "ignored", "message": "%s" }'
                         % (name, IGNORED[name]))
        else:
            lines.append('{ "type": "test", "name": "%s", "event": "ok" }' % name)
    return sorted(lines)


class Apart(unittest.TestCase):
    def assert_kept_apart(self, result, order):
        """Every test of `order` started and finished once; nothing overlapped
        what it must not; a test that runs alone started after exactly the
        tests before it in `order`."""
        in_flight = set()
        started = []
        for e in events(result):
            if e["type"] != "test":
                continue
            name = e["name"]
            if e["event"] != "started":
                in_flight.remove(name)
                continue
            self.assertNotIn(name, started)
            for other in in_flight:
                self.assertFalse(name in ALONE or other in ALONE,
                                 "%s started beside %s" % (name, other))
                self.assertFalse(name in GROUP and GROUP.get(other) == GROUP[name],
                                 "%s started beside %s" % (name, other))
            in_flight.add(name)
            started.append(name)
        self.assertEqual(in_flight, set())
        self.assertEqual(sorted(started), sorted(order))
        for name in ALONE:
            self.assertEqual(set(started[:started.index(name)]), set(order[:order.index(name)]),
                             name)

    def test_one_thread_runs_the_list_in_order(self):
        r = run(FIXTURE, "--test-threads=1", *MAIN)
        self.assertEqual((r.status, r.stderr), (0, b""), r)
        expected = "\nrunning 20 tests\n" + "".join(
            "test %s ... %s\n" % (n, "ignored, " + IGNORED[n] if n in IGNORED else "ok")
            for n in ORDER)
        expected += ("\ntest result: ok. 19 passed; 0 failed; 1 ignored; 0 measured; "
                     "2 filtered out; finished in {seconds}s\n\n")
        self.assertEqual(normalise(r.stdout).decode(), expected)

    def test_parallel_runs_keep_them_apart_and_fill_the_other_slots(self):
        # With SERIAL_BESIDE=1, h_db_1 waits for a test of another group and
        # for the parallel test after the three set aside behind the two
        # groups: a run that held its slots for a busy group fails.
        for threads in (3, 4, 16):
            for turn in range(2):
                with self.subTest(threads=threads, turn=turn):
                    r = run(FIXTURE, "--test-threads=%d" % threads, *JSON, *MAIN,
                            env=dict(PREVIEW, SERIAL_BESIDE="1"))
                    self.assertEqual((r.status, r.stderr), (0, b""), r)
                    lines = EXEC_TIME.sub(b'"exec_time": {t}', r.stdout).decode().splitlines()
                    self.assertEqual(lines[0], '{ "type": "suite", "event": "started", '
                                               '"test_count": 20 }')
                    self.assertEqual(lines[-1], '{ "type": "suite", "event": "ok", "passed": 19, '
                                                '"failed": 0, "ignored": 1, "measured": 0, '
                                                '"filtered_out": 2, "exec_time": {t} }')
                    self.assertEqual(sorted(lines[1:-1]), run_lines(ORDER))
                    self.assert_kept_apart(r, ORDER)

    def test_a_shuffled_order_is_the_seeds_and_keeps_them_apart(self):
        for seed in ("7", "12345"):
            with self.subTest(seed=seed):
                args = ("--shuffle-seed", seed, *JSON, *MAIN)
                order = starts(run(FIXTURE, "--test-threads=1", *args, env=PREVIEW))
                self.assertEqual(sorted(order), sorted(ORDER))
                self.assertNotEqual(order, ORDER)
                self.assertEqual(starts(run(FIXTURE, "--test-threads=1", *args, env=PREVIEW)),
                                 order)
                for turn in range(2):
                    r = run(FIXTURE, "--test-threads=4", *args, env=PREVIEW)
                    self.assertEqual((r.status, r.stderr), (0, b""), r)
                    self.assert_kept_apart(r, order)

    def test_fail_fast_starts_nothing_after_a_failure(self):
        # free_3 fails; g_alone, next, waits for it, and the run stops there.
        r = run(FIXTURE, "--test-threads=4", "--fail-fast", *JSON, *MAIN,
                env=dict(PREVIEW, SERIAL_FAIL="1"))
        self.assertEqual(r.status, 101, r)
        self.assertEqual(sorted(starts(r)), ORDER[:3])
        failed = [e["name"] for e in events(r) if e.get("event") == "failed" and "name" in e]
        self.assertEqual(failed, ["serial::free_3"])

    def test_one_left_behind_at_its_time_limit_lets_the_run_go_on(self):
        # stuck::a_alone sleeps 3 s under a limit of 1 s: it fails at 1 s,
        # and b_after starts then, while its thread still runs.
        r = run(FIXTURE, "--test-threads=4", *JSON, "stuck::", env=PREVIEW)
        self.assertEqual(r.status, 101, r)
        self.assertEqual(EXEC_TIME.sub(b'"exec_time": {t}', r.stdout).decode(), (
            '{ "type": "suite", "event": "started", "test_count": 2 }\n'
            '{ "type": "test", "event": "started", "name": "stuck::a_alone" }\n'
            '{ "type": "test", "name": "stuck::a_alone", "event": "failed", '
            '"message": "test exceeded its time limit of 1 s" }\n'
            '{ "type": "test", "event": "started", "name": "stuck::b_after" }\n'
            '{ "type": "test", "name": "stuck::b_after", "event": "ok" }\n'
            '{ "type": "suite", "event": "failed", "passed": 1, "failed": 1, "ignored": 0, '
            '"measured": 0, "filtered_out": 20, "exec_time": {t} }\n'))
        self.assertEqual(r.stderr, b"error: test `stuck::a_alone` was still running when the run "
                                   b"ended; its thread was abandoned\n")


class Listing(unittest.TestCase):
    def test_the_json_listing_names_what_each_must_not_overlap_when_asked(self):
        args = ("--list", *JSON)
        plain = run(FIXTURE, *args, env=PREVIEW)
        self.assertEqual(plain.status, 0, plain)
        for value in ("0", None):
            env = dict(PREVIEW, VORN_LIST_SERIAL=value)
            self.assertEqual(run(FIXTURE, *args, env=env).stdout, plain.stdout, value)
        for kind in (False, True):
            with self.subTest(kind=kind):
                env = dict(PREVIEW, VORN_LIST_SERIAL="1", VORN_LIST_KIND="1" if kind else None)
                shown = run(FIXTURE, *args, env=env)
                self.assertEqual(shown.status, 0, shown)
                before = plain.stdout.splitlines()
                after = shown.stdout.splitlines()
                self.assertEqual(len(after), len(before))
                for old, new in zip(before, after):
                    name = json.loads(old).get("name")
                    tail = b' }'
                    if name and kind:
                        tail = b', "kind": "unit"' + tail
                    if name in ALONE or name in ("serial::j_ignored_alone", "stuck::a_alone"):
                        tail = tail[:-2] + b', "serial": true }'
                    elif name in GROUP:
                        tail = tail[:-2] + b', "serial": "%s" }' % GROUP[name].encode()
                    self.assertEqual(new, old[:-2] + tail)


if __name__ == "__main__":
    harness.main()
