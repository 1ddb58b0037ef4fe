"""JSON event lines, as a tool following a run or a listing sees them.

Every line of every run here is also checked with Python's json module
(strict: no NaN or Infinity) and with `jq -c .`.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

MODELS = "vorn_models_tests"
MIXED = "fixture_report_mixed"
BYTES = "fixture_report_bytes"
PATCH_GRID = "tests::patch_grid_uses_valid_convolution_extent"
JSON_ARGS = ("-Z", "unstable-options", "--format", "json")

_EXEC_TIME = re.compile(rb'"exec_time": ([0-9.]+)')
_TID = re.compile(rb"' \(\d+\) panicked at")


def normalise(data):
    data = _EXEC_TIME.sub(b'"exec_time": {seconds}', data)
    return _TID.sub(b"' ({tid}) panicked at", data)


def _reject_constant(name):
    raise ValueError("not a JSON number: " + name)


def _unique_keys(pairs):
    keys = [k for k, _ in pairs]
    if len(set(keys)) != len(keys):
        raise ValueError("duplicate keys: %r" % keys)
    return dict(pairs)


def every_lead_and_boundary():
    """The bytes that fixture_report_bytes prints."""
    seconds = [0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xF4, 0xFF]
    out = bytearray()
    for lead in range(0x80, 0x100):
        for second in seconds:
            for third in (0x80, 0xBF, 0x41):
                out += bytes([lead, second, third, 0x80]) + b"|"
    out += bytes(range(256)) + b"\xF0\x9F\x98"
    return bytes(out)


class JsonLines(unittest.TestCase):
    def run_json(self, name, *args, env=None, status=None):
        """Runs with the JSON format; checks every line and returns the run
        with `lines` (the raw lines) and `events` (the parsed objects)."""
        full_env = dict(harness.PREVIEW)
        full_env.update(env or {})
        r = harness.run(name, *JSON_ARGS, *args, env=full_env)
        if status is not None:
            self.assertEqual(r.status, status, r)
        self.assertEqual(r.stderr, b"", r)
        self.assertTrue(r.stdout.endswith(b"\n"), r)
        r.lines = r.stdout.split(b"\n")[:-1]
        r.events = [self.check_line(line) for line in r.lines]
        return r

    def check_line(self, line):
        self.assertTrue(line.startswith(b"{ ") and line.endswith(b" }"), line)
        text = line.decode("utf-8")  # strict: ill-formed UTF-8 fails here
        event = json.loads(text, parse_constant=_reject_constant, object_pairs_hook=_unique_keys)
        self.assertIsInstance(event, dict)
        for key in ("exec_time", "median", "deviation"):
            if key in event:
                self.assertNotIn("e", re.search(key + r'": ([^,} ]+)', text).group(1))
        return event

    def test_every_line_passes_jq(self):
        jq = shutil.which("jq")
        if jq is None:
            self.skipTest("jq is not installed")
        runs = [
            (MODELS,), (MODELS, "--list"), (MODELS, "--report-time"),
            (MIXED, "--test-threads", "1", "--show-output", "--report-time"),
            (MIXED, "--list"), (MIXED, "--list", "--include-ignored"),
            (MIXED, "--shuffle", "--test-threads", "3"), (MIXED, "--fail-fast"),
            (MIXED, "--exact", "report::sleeps_20ms", "--ensure-time"), (BYTES,),
        ]
        for name, *args in runs:
            with self.subTest(run=" ".join([name] + args)):
                r = self.run_json(name, *args, env={"VORN_TEST_TIME_UNIT": "1,1"})
                p = subprocess.run([jq, "-c", "."], input=r.stdout, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(len(p.stdout.splitlines()), len(r.lines))

    # ---- the plain run of the model tests ----------------------------------

    def test_plain_run_writes_the_four_lines(self):
        r = self.run_json(MODELS, status=0)
        self.assertEqual(normalise(r.stdout), (
            b'{ "type": "suite", "event": "started", "test_count": 1 }\n'
            b'{ "type": "test", "event": "started", "name": "' + PATCH_GRID.encode() + b'" }\n'
            b'{ "type": "test", "name": "' + PATCH_GRID.encode() + b'", "event": "ok" }\n'
            b'{ "type": "suite", "event": "ok", "passed": 1, "failed": 0, "ignored": 0, '
            b'"measured": 0, "filtered_out": 0, "exec_time": {seconds} }\n'))
        self.assertIsInstance(r.events[3]["exec_time"], (int, float))

    def test_report_time_adds_the_test_time(self):
        r = self.run_json(MODELS, "--report-time", status=0)
        self.assertEqual(normalise(r.lines[2]),
                         b'{ "type": "test", "name": "' + PATCH_GRID.encode() +
                         b'", "event": "ok", "exec_time": {seconds} }')
        self.assertGreaterEqual(r.events[2]["exec_time"], 0)
        self.assertIn("exec_time", r.events[3])

    def test_filter_that_selects_nothing(self):
        r = self.run_json(MODELS, "no_such_test", status=0)
        self.assertEqual(normalise(r.stdout), (
            b'{ "type": "suite", "event": "started", "test_count": 0 }\n'
            b'{ "type": "suite", "event": "ok", "passed": 0, "failed": 0, "ignored": 0, '
            b'"measured": 0, "filtered_out": 1, "exec_time": {seconds} }\n'))

    # ---- the fixture with every outcome -------------------------------------

    def test_every_outcome_line_by_line(self):
        r = self.run_json(MIXED, "--test-threads", "1", status=101)
        self.assertEqual(normalise(r.stdout), harness.golden("report_mixed.json"))
        # Without time reporting only the final line has a time.
        self.assertEqual([e for e in r.events if "exec_time" in e], [r.events[-1]])

    def test_escaped_text_reads_back(self):
        r = self.run_json(MIXED, "--test-threads", "1", "--show-output")
        by_name = {e["name"]: e for e in r.events if e.get("type") == "test" and "event" in e
                   and e["event"] != "started"}
        self.assertIn('report::odd "quoted" \\ name', by_name)
        self.assertEqual(by_name["report::prints_and_passes"]["stdout"], "chatty line\n")
        self.assertNotIn("stdout", by_name["report::passes_quietly"])
        self.assertEqual(by_name["report::prints_controls_and_fails"]["stdout"].split("\n\n")[0],
                         "tab\there \x0b vt \x1b[31mred\x1b[0m caf\u00e9 bad\ufffd nul\x00 end")
        self.assertEqual(by_name["report::skipped_with_reason"]["message"], "not ready")
        self.assertNotIn("message", by_name["report::skipped_silently"])
        self.assertEqual(by_name["report::wrong_message"]["message"],
                         'panic did not contain expected string\n'
                         '      panic message: "something else"\n'
                         ' expected substring: "a \\"b\\" & <c>"')

    def test_show_output_for_passing_tests(self):
        r = self.run_json(MIXED, "--exact", "report::prints_and_passes", "--show-output", status=0)
        self.assertEqual(r.lines[2], b'{ "type": "test", "name": "report::prints_and_passes", '
                                     b'"event": "ok", "stdout": "chatty line\\n" }')
        r = self.run_json(MIXED, "--exact", "report::prints_and_passes", status=0)
        self.assertEqual(r.lines[2], b'{ "type": "test", "name": "report::prints_and_passes", '
                                     b'"event": "ok" }')

    def test_time_limit_failure(self):
        r = self.run_json(MIXED, "--exact", "report::sleeps_20ms", "--ensure-time",
                          env={"VORN_TEST_TIME_UNIT": "1,1"}, status=101)
        self.assertEqual(normalise(r.lines[2]),
                         b'{ "type": "test", "name": "report::sleeps_20ms", "event": "failed", '
                         b'"exec_time": {seconds}, "reason": "time limit exceeded" }')
        self.assertGreaterEqual(r.events[2]["exec_time"], 0.02)
        self.assertEqual((r.events[-1]["event"], r.events[-1]["failed"], r.events[-1]["passed"]),
                         ("failed", 1, 0))

    def test_timed_out_test_shows_its_output(self):
        # A zero limit: any passing test is too slow.
        r = self.run_json(MIXED, "--exact", "report::prints_and_passes", "--ensure-time",
                          env={"VORN_TEST_TIME_UNIT": "0,0"}, status=101)
        self.assertEqual(normalise(r.lines[2]),
                         b'{ "type": "test", "name": "report::prints_and_passes", "event": "failed", '
                         b'"exec_time": {seconds}, "stdout": "chatty line\\n", '
                         b'"reason": "time limit exceeded" }')

    def test_shuffled_runs_carry_the_seed(self):
        r = self.run_json(MIXED, "--shuffle-seed", "18446744073709551615", "--test-threads", "1")
        self.assertTrue(r.lines[0].endswith(
            b', "test_count": 10, "shuffle_seed": 18446744073709551615 }'), r.lines[0])
        self.assertEqual(r.events[0]["shuffle_seed"], 18446744073709551615)
        shuffled = [e["name"] for e in r.events if e.get("event") == "started" and "name" in e]

        r = self.run_json(MIXED, "--shuffle")
        self.assertIsInstance(r.events[0]["shuffle_seed"], int)

        plain = self.run_json(MIXED, "--test-threads", "1")
        self.assertNotIn("shuffle_seed", plain.events[0])
        names = [e["name"] for e in plain.events if e.get("event") == "started" and "name" in e]
        self.assertEqual(sorted(shuffled), sorted(names))

    def test_fail_fast_stops_after_the_first_failure(self):
        r = self.run_json(MIXED, "--fail-fast", "--test-threads", "1", status=101)
        results = [e for e in r.events if e["type"] == "test" and e["event"] != "started"]
        self.assertEqual(results[-1]["name"], "report::prints_controls_and_fails")
        self.assertEqual(results[-1]["event"], "failed")
        last = r.events[-1]
        self.assertEqual((last["type"], last["event"], last["failed"]), ("suite", "failed", 1))
        self.assertEqual(r.events[0]["test_count"], 10)
        self.assertLess(len(results), 10)

    def test_parallel_run_lines_stay_whole(self):
        r = self.run_json(MIXED, "--test-threads", "8", status=101)
        starts = sum(1 for e in r.events if e.get("event") == "started" and e["type"] == "test")
        results = sum(1 for e in r.events if e["type"] == "test" and e["event"] != "started")
        self.assertEqual((starts, results), (10, 10))

    def test_captured_bytes_decode_as_the_unicode_standard_recommends(self):
        r = self.run_json(BYTES, status=101)
        produced = r.events[2]["stdout"]
        expected = every_lead_and_boundary().decode("utf-8", "replace")
        # The printed bytes, then the report of the failure the test returned.
        self.assertEqual(produced[:len(expected)], expected)
        self.assertRegex(produced[len(expected):],
                         r"^\nthread 'report_bytes::every_lead_and_boundary' \(\d+\) panicked at "
                         r"tests/fixtures/report_bytes\.cpp:\d+:\d+:\n.*non-zero status code \(1\)")

    # ---- listing --------------------------------------------------------------

    def test_listing(self):
        r = self.run_json(MIXED, "--list", status=0)
        self.assertEqual(r.stdout, harness.golden("report_mixed_list.json"))
        by_name = {e.get("name"): e for e in r.events}
        self.assertEqual((by_name["report::skipped_silently"]["ignore"],
                          by_name["report::skipped_silently"]["ignore_message"]), (True, ""))
        self.assertEqual(by_name["report::skipped_with_reason"]["ignore_message"], "not ready")
        self.assertEqual(r.events[-1]["ignored"], 2)

    def test_listing_with_ignored_included(self):
        r = self.run_json(MIXED, "--list", "--include-ignored", status=0)
        by_name = {e.get("name"): e for e in r.events}
        self.assertIn(b'"name": "report::skipped_silently", "ignore": false, "ignore_message": "",',
                      r.stdout)
        self.assertFalse(by_name["report::skipped_with_reason"]["ignore"])
        self.assertEqual(r.lines[-1],
                         b'{ "type": "suite", "event": "completed", "tests": 10, "benchmarks": 0, '
                         b'"total": 10, "ignored": 0 }')

    def test_listing_of_the_model_tests(self):
        r = self.run_json(MODELS, "--list", status=0)
        self.assertEqual(len(r.lines), 3)
        e = r.events[1]
        self.assertEqual((e["type"], e["event"], e["name"], e["ignore"], e["source_path"]),
                         ("test", "discovered", PATCH_GRID, False, "src/lib/tests.cpp"))
        self.assertEqual(e["start_line"], e["end_line"])
        self.assertEqual(e["end_col"] - e["start_col"], len(PATCH_GRID.split("::")[-1]))


if __name__ == "__main__":
    harness.main()
