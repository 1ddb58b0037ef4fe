"""Running tests as users see it: outcomes and their messages, selection,
shuffle order, parallel runs, output capture, fail-fast and benchmarks."""

import os
import re
import time
import unittest

import harness
from harness import PREVIEW, normalise, run

TEST_LINE = re.compile(r"^test (\S+)(?: - should panic)? +\.\.\. (.*)$", re.M)
THREAD_ID = re.compile(rb"' \(\d+\) panicked at")


def normalised(data):
    """The output with run-dependent wall times and thread ids marked."""
    return THREAD_ID.sub(b"' ({tid}) panicked at", normalise(data)).decode()


def verdicts(result):
    """The (name, verdict) pairs of the pretty report, in report order."""
    return [(m.group(1), m.group(2)) for m in TEST_LINE.finditer(result.out)]


def names(result):
    return [name for name, _ in verdicts(result)]


class Outcomes(unittest.TestCase):
    def test_every_way_a_test_can_end_is_reported(self):
        r = run("fixture_run_outcomes", "--test-threads=1")
        self.assertEqual(r.status, 101, r)
        self.assertEqual(r.stderr, b"")
        F = "tests/fixtures/run_outcomes.cpp"
        expected = (
            "\nrunning 13 tests\n"
            "test outcomes::expects_any_and_fails - should panic ... ok\n"
            "test outcomes::expects_any_but_passes - should panic ... FAILED\n"
            "test outcomes::expects_text_and_gets_it - should panic ... ok\n"
            "test outcomes::expects_text_but_gets_a_value - should panic ... FAILED\n"
            "test outcomes::expects_text_but_gets_other_text - should panic ... FAILED\n"
            "test outcomes::expects_text_but_passes - should panic ... FAILED\n"
            "test outcomes::expects_text_from_an_exception - should panic ... ok\n"
            "test outcomes::fails_a_check ... FAILED\n"
            "test outcomes::ignored ... ignored\n"
            "test outcomes::ignored_with_reason ... ignored, needs a GPU\n"
            "test outcomes::passes ... ok\n"
            "test outcomes::returns_a_failing_status ... FAILED\n"
            "test outcomes::throws_a_value ... FAILED\n"
            "\nfailures:\n\n"
            "---- outcomes::expects_any_but_passes stdout ----\n"
            f"note: test did not panic as expected at {F}:32:11\n"
            "---- outcomes::expects_text_but_gets_a_value stdout ----\n"
            "\nthread 'outcomes::expects_text_but_gets_a_value' ({tid}) panicked at "
            f"{F}:46:11:\n"
            "uncaught exception of type `int`\n"
            "note: expected panic with string value,\n"
            " found non-string value: `int`\n"
            "     expected substring: \"overflow\"\n"
            "---- outcomes::expects_text_but_gets_other_text stdout ----\n"
            "\nthread 'outcomes::expects_text_but_gets_other_text' ({tid}) panicked at "
            f"{F}:43:26:\n"
            "assertion failed: \"x\"\tand\\y\n"
            "note: panic did not contain expected string\n"
            "      panic message: \"assertion failed: \\\"x\\\"\\tand\\\\y\"\n"
            " expected substring: \"overflow\"\n"
            "---- outcomes::expects_text_but_passes stdout ----\n"
            f"note: test did not panic as expected at {F}:48:11\n"
            "---- outcomes::fails_a_check stdout ----\n"
            "checking\n"
            "\nthread 'outcomes::fails_a_check' ({tid}) panicked at "
            f"{F}:21:3:\n"
            "assertion `left == right` failed\n  left: 4\n right: 5\n"
            "\n"
            "---- outcomes::returns_a_failing_status stdout ----\n"
            "\nthread 'outcomes::returns_a_failing_status' ({tid}) panicked at "
            f"{F}:24:11:\n"
            "the test returned a termination value with a non-zero status code (3) which "
            "indicates a failure\n"
            "\n"
            "---- outcomes::throws_a_value stdout ----\n"
            "\nthread 'outcomes::throws_a_value' ({tid}) panicked at "
            f"{F}:26:11:\n"
            "uncaught exception of type `(anonymous namespace)::Oddity`\n"
            "\n"
            "\nfailures:\n"
            "    outcomes::expects_any_but_passes\n"
            "    outcomes::expects_text_but_gets_a_value\n"
            "    outcomes::expects_text_but_gets_other_text\n"
            "    outcomes::expects_text_but_passes\n"
            "    outcomes::fails_a_check\n"
            "    outcomes::returns_a_failing_status\n"
            "    outcomes::throws_a_value\n"
            "\ntest result: FAILED. 4 passed; 7 failed; 2 ignored; 0 measured; 0 filtered out; "
            "finished in {seconds}s\n\n")
        # The process's first failure report, the only one with the backtrace
        # note, belongs to a test that passed and is not shown.
        self.assertEqual(normalised(r.stdout), harness.compiler_positions(expected))

    def test_a_passing_selection_exits_with_status_0(self):
        r = run("fixture_run_outcomes", "outcomes::passes", "outcomes::expects_any_and")
        self.assertEqual(r.status, 0, r)
        self.assertEqual(sorted(verdicts(r)), [("outcomes::expects_any_and_fails", "ok"),
                                               ("outcomes::passes", "ok")])


class Selection(unittest.TestCase):
    ALL = ["sel::alpha::one", "sel::alpha::two", "sel::beta::ignored",
           "sel::beta::ignored_failing", "sel::beta::one", "sel::gamma::expected"]

    def test_filters_skips_exact_and_ignored_modes(self):
        cases = [
            ([], self.ALL, 0),
            (["sel::alpha::one", "beta"],
             ["sel::alpha::one", "sel::beta::ignored", "sel::beta::ignored_failing",
              "sel::beta::one"], 0),
            (["one", "--skip", "beta"], ["sel::alpha::one"], 0),
            (["--skip", "alpha", "--skip", "ignored"], ["sel::beta::one", "sel::gamma::expected"], 0),
            (["Alpha"], [], 0),
            (["--exact", "alpha"], [], 0),
            (["--exact", "sel::alpha::one", "sel::beta::one"], ["sel::alpha::one", "sel::beta::one"], 0),
            (["--exact", "--skip", "alpha"], self.ALL, 0),
            # A name given twice runs once; a name that is the start of
            # another selects only itself; exact skips drop exact names.
            (["--exact", "sel::alpha::one", "sel::alpha::one"], ["sel::alpha::one"], 0),
            (["--exact", "sel::beta::ignored"], ["sel::beta::ignored"], 0),
            (["--exact", "sel::alpha::one", "sel::alpha::two", "--skip", "sel::alpha::two"],
             ["sel::alpha::one"], 0),
            (["--exact", "--skip", "sel::beta::ignored", "--skip", "sel::beta::ignored"],
             [n for n in self.ALL if n != "sel::beta::ignored"], 0),
            (["--exact", ""], [], 0),
            (["--ignored"], ["sel::beta::ignored", "sel::beta::ignored_failing"], 101),
            (["--include-ignored", "beta"],
             ["sel::beta::ignored", "sel::beta::ignored_failing", "sel::beta::one"], 101),
            (["-Z", "unstable-options", "--exclude-should-panic", "gamma"], [], 0),
        ]
        for args, expected, status in cases:
            with self.subTest(args=args):
                r = run("fixture_run_selection", "--test-threads=1", *args, env=PREVIEW)
                self.assertEqual(r.status, status, r)
                self.assertEqual(names(r), expected)
                self.assertIn("%d filtered out" % (6 - len(expected)), r.out)

    def test_ignored_tests_are_reported_but_not_run(self):
        r = run("fixture_run_selection", "--test-threads=1", "beta")
        self.assertEqual(r.status, 0, r)
        self.assertEqual(verdicts(r), [("sel::beta::ignored", "ignored"),
                                       ("sel::beta::ignored_failing", "ignored, broken for now"),
                                       ("sel::beta::one", "ok")])
        r = run("fixture_run_selection", "--test-threads=1", "--ignored")
        self.assertEqual(verdicts(r), [("sel::beta::ignored", "ok"),
                                       ("sel::beta::ignored_failing", "FAILED")])


class Shuffle(unittest.TestCase):
    def shuffled(self, *args):
        r = run("fixture_run_shuffle", "--test-threads=1", "-Z", "unstable-options", *args,
                env=PREVIEW)
        self.assertEqual(r.status, 0, r)
        return r

    def test_the_seed_decides_the_order(self):
        for seed, order in ((0, ["c", "b", "a"]), (1, ["b", "c", "a"]), (42, ["a", "c", "b"])):
            with self.subTest(seed=seed):
                r = self.shuffled("--shuffle-seed", str(seed))
                self.assertTrue(r.out.startswith("\nrunning 3 tests (shuffle seed: %d)\n" % seed))
                self.assertEqual(names(r), order)
        self.assertEqual(names(self.shuffled("--shuffle-seed", "7")),
                         names(self.shuffled("--shuffle-seed", "7")))

    def test_a_drawn_seed_is_announced_and_reproduces_the_order(self):
        r = self.shuffled("--shuffle")
        seed = re.search(r"running 3 tests \(shuffle seed: (\d+)\)", r.out)
        self.assertIsNotNone(seed, r)
        self.assertEqual(names(self.shuffled("--shuffle-seed", seed.group(1))), names(r))

    def test_one_test_keeps_its_place(self):
        r = self.shuffled("--shuffle-seed", "3", "--exact", "b")
        self.assertEqual(names(r), ["b"])
        self.assertIn("(shuffle seed: 3)", r.out)


class Parallel(unittest.TestCase):
    def test_four_threads_finish_in_finishing_order_at_once(self):
        start = time.monotonic()
        r = run("fixture_run_parallel", "--test-threads=4", env={"SLEEPERS_IN_TURN": "1"})
        elapsed = time.monotonic() - start
        self.assertEqual(r.status, 0, r)
        # Each waits for the one after it in name order to finish: they can
        # pass only side by side, and finish in the reverse order of their
        # start, 100 ms apart, however late a busy machine starts a thread.
        self.assertEqual(names(r), ["sleepers::d_100ms", "sleepers::c_200ms",
                                    "sleepers::b_300ms", "sleepers::a_400ms"])
        self.assertGreaterEqual(elapsed, 0.4)

    def test_two_threads_keep_two_in_flight(self):
        # a(400) and b(300) start; c(200) takes b's slot at 300 ms and d(100)
        # a's at 400 ms, so the run lasts 500 ms, not 400.
        start = time.monotonic()
        r = run("fixture_run_parallel", "--test-threads=2")
        elapsed = time.monotonic() - start
        self.assertEqual(r.status, 0, r)
        self.assertEqual(names(r)[:2], ["sleepers::b_300ms", "sleepers::a_400ms"])
        self.assertGreaterEqual(elapsed, 0.5)


@unittest.skipUnless(os.environ.get("VORN_E2E_SLOW") == "1", "takes a minute; set VORN_E2E_SLOW=1")
class RunningLong(unittest.TestCase):
    def test_a_test_past_60_seconds_is_reported_once(self):
        r = run("fixture_run_long", "--test-threads=2", timeout=180)
        self.assertEqual(r.status, 0, r)
        notice = "test long_running::sleeps_past_the_warning has been running for over 60 seconds\n"
        self.assertEqual(r.out.count(notice), 1, r)
        self.assertLess(r.out.index("long_running::quick ... ok"), r.out.index(notice))
        self.assertLess(r.out.index(notice),
                        r.out.index("test long_running::sleeps_past_the_warning ... ok"))


class TimeLimits(unittest.TestCase):
    def test_a_pass_past_the_critical_limit_fails_only_when_enforced(self):
        env = dict(PREVIEW, VORN_TEST_TIME_UNIT="50,150")
        args = ["-Z", "unstable-options", "--test-threads=1", "sleepers::c", "sleepers::d"]
        r = run("fixture_run_parallel", "--ensure-time", *args, env=env)
        self.assertEqual(r.status, 101, r)
        self.assertEqual(names(r), ["sleepers::c_200ms", "sleepers::d_100ms"])
        # A sleep can overrun on a loaded machine: the verdict must agree with
        # the time shown, whatever that time is.
        for name, verdict in verdicts(r):
            m = re.fullmatch(r"(ok|FAILED \(time limit exceeded\)) <(\d+\.\d{3})s>", verdict)
            self.assertIsNotNone(m, verdict)
            over = float(m.group(2)) >= 0.150
            self.assertEqual(m.group(1) != "ok", over, (name, verdict))
        self.assertTrue(verdicts(r)[0][1].startswith("FAILED (time limit exceeded) <"), r)
        reported = run("fixture_run_parallel", "--report-time", *args, env=env)
        self.assertEqual(reported.status, 0, reported)
        self.assertRegex(verdicts(reported)[0][1], r"^ok <\d+\.\d{3}s>$")


class Capture(unittest.TestCase):
    LINES = ["line %d from a spawned thread" % i for i in range(50)]

    def test_threads_a_test_starts_print_into_its_output(self):
        r = run("fixture_run_capture", "capture::fifty_threads_print", "--show-output")
        self.assertEqual(r.status, 0, r)
        self.assertEqual(r.stderr, b"")
        block = r.out.split("---- capture::fifty_threads_print stdout ----\n", 1)[1]
        block = block.split("\n\n", 1)[0].split("\n")
        self.assertEqual(sorted(block), sorted(self.LINES))
        for line in self.LINES:
            self.assertEqual(r.out.count(line + "\n"), 1, line)

        quiet = run("fixture_run_capture", "capture::fifty_threads_print")
        self.assertEqual(quiet.status, 0, quiet)
        self.assertNotIn("spawned thread", quiet.out + quiet.err)

    def test_without_capture_the_failure_goes_straight_to_the_streams(self):
        r = run("fixture_run_capture", "capture::prints", "--no-capture", "--test-threads=1")
        self.assertEqual(r.status, 101, r)
        self.assertEqual(
            normalised(r.stdout),
            "\nrunning 1 test\n"
            "test capture::prints_then_fails ... printed before failing\n"
            "FAILED\n"
            "\nfailures:\n"
            "\nfailures:\n"
            "    capture::prints_then_fails\n"
            "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 1 filtered out; "
            "finished in {seconds}s\n\n")
        self.assertEqual(
            normalised(r.stderr),
            "\nthread 'capture::prints_then_fails' ({tid}) panicked at "
            "tests/fixtures/run_capture.cpp:30:3:\n"
            "assertion `left == right` failed\n  left: 2\n right: 3\n"
            "note: run with `VORN_BACKTRACE=1` environment variable to display a backtrace\n")

    def test_a_test_runs_in_place_when_no_thread_can_be_had(self):
        # A stack larger than the address space: thread creation fails for
        # lack of resources, and each test runs on the main thread instead.
        r = run("fixture_run_capture", "--test-threads=1", "--show-output",
                env={"VORN_MIN_STACK": str(10 ** 15)})
        self.assertEqual(r.status, 101, r)
        self.assertEqual(r.stderr, b"")
        self.assertEqual(verdicts(r), [("capture::fifty_threads_print", "ok"),
                                       ("capture::prints_then_fails", "FAILED")])
        for line in Capture.LINES:
            self.assertEqual(r.out.count(line + "\n"), 1, line)
        self.assertIn("printed before failing\n\nthread 'main' (", r.out)


class FailFast(unittest.TestCase):
    def test_sequential_run_stops_after_the_first_failure(self):
        r = run("fixture_run_failfast", "-Z", "unstable-options", "--fail-fast",
                "--test-threads=1", "ff::", env=PREVIEW)
        self.assertEqual(r.status, 101, r)
        self.assertEqual(verdicts(r), [("ff::a_passes", "ok"), ("ff::b_fails", "FAILED")])
        self.assertIn("\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; "
                      "3 filtered out;", r.out)

    def test_parallel_run_does_not_wait_for_tests_in_flight(self):
        start = time.monotonic()
        r = run("fixture_run_failfast", "-Z", "unstable-options", "--fail-fast",
                "--test-threads=4", "ff_slow::", env=PREVIEW)
        elapsed = time.monotonic() - start
        self.assertEqual(r.status, 101, r)
        self.assertIn(("ff_slow::b_fails_quickly", "FAILED"), verdicts(r))
        self.assertNotIn("ff_slow::a_slow", names(r))
        # The process ends while the slow test still runs, quietly.
        self.assertEqual(r.stderr, b"")
        self.assertLess(elapsed, 2.5, "the run waited for the slow test")

    def test_without_fail_fast_everything_runs(self):
        r = run("fixture_run_failfast", "--test-threads=1", "ff::")
        self.assertEqual(names(r), ["ff::a_passes", "ff::b_fails", "ff::c_passes", "ff::d_passes"])


class Benchmarks(unittest.TestCase):
    def test_outside_bench_mode_benchmarks_run_once_as_tests(self):
        r = run("fixture_run_bench", "--test-threads=1")
        self.assertEqual(r.status, 0, r)
        self.assertEqual(verdicts(r), [("benches::never_measures", "ok"),
                                       ("benches::plain_test", "ok"),
                                       ("benches::sums_a_kilobyte", "ok")])

    def test_bench_mode_measures_after_the_tests(self):
        start = time.monotonic()
        r = run("fixture_run_bench", "--bench")
        elapsed = time.monotonic() - start
        self.assertEqual(r.status, 0, r)
        self.assertEqual(r.stderr, b"")
        lines = r.out.split("\n")
        self.assertEqual(lines[2], "test benches::plain_test ... ignored")
        self.assertEqual(lines[3], "test benches::never_measures  ... bench:"
                                   "           0.00 ns/iter (+/- 0.00)")
        self.assertRegex(lines[4], r"^test benches::sums_a_kilobyte \.\.\. bench: +[\d,]+\.\d\d "
                                   r"ns/iter \(\+/- [\d,]+\.\d\d\) = \d+ MB/s$")
        self.assertIn("0 passed; 0 failed; 1 ignored; 2 measured; 0 filtered out", r.out)
        self.assertLess(elapsed, 5)

        both = run("fixture_run_bench", "--bench", "--test", "--test-threads=1")
        self.assertEqual(names(both), ["benches::plain_test", "benches::never_measures",
                                       "benches::sums_a_kilobyte"])
        self.assertEqual(verdicts(both)[0], ("benches::plain_test", "ok"))

    def test_a_failed_check_ends_the_measurement_with_one_report(self):
        # A measured closure runs thousands of times: a failing check in it
        # was reported on each call (14 MB of reports from one check) while
        # the void measurement ran on; one before the closure let the
        # measurement run all the same.
        F = "bench_measuring.cpp"
        at = lambda needle: harness.fixture_position(F, needle).decode()
        r = run("fixture_bench_measuring", "--bench", "--test-threads=1")
        self.assertEqual(r.status, 101, r)
        self.assertEqual(r.stderr, b"")
        out = re.sub(r"bench: +[\d,]+\.\d\d ns/iter \(\+/- [\d,]+\.\d\d\)", "bench: {figures}",
                     normalised(r.stdout))
        self.assertEqual(out, (
            "\nrunning 5 tests\n"
            "test measuring::check_fails_before_measuring           ... FAILED\n"
            "test measuring::check_fails_from_the_tenth_call_on     ... FAILED\n"
            "test measuring::check_fails_on_a_thread_of_the_closure ... FAILED\n"
            "test measuring::check_fails_on_every_call              ... FAILED\n"
            "test measuring::slow_first_call                        ... bench: {figures}\n"
            "\nfailures:\n\n"
            "---- measuring::check_fails_before_measuring stdout ----\n"
            f"\nthread 'main' ({{tid}}) panicked at {at(b'VORN_CHECK(2 * 2 == 5)')}:\n"
            "check failed: 2 * 2 == 5\n  left: 4\n right: 5\n"
            "note: run with `VORN_BACKTRACE=1` environment variable to display a backtrace\n"
            "the closure ran 0 times\n"
            "\n---- measuring::check_fails_from_the_tenth_call_on stdout ----\n"
            f"\nthread 'main' ({{tid}}) panicked at {at(b'VORN_CHECK(calls < 10')}:\n"
            "check failed: calls < 10: call 10\n  left: 10\n right: 10\n"
            "\n---- measuring::check_fails_on_a_thread_of_the_closure stdout ----\n"
            f"\nthread '<unnamed>' ({{tid}}) panicked at {at(b'VORN_CHECK(2 + 2 == 5)')}:\n"
            "check failed: 2 + 2 == 5\n  left: 4\n right: 5\n"
            "\n---- measuring::check_fails_on_every_call stdout ----\n"
            f"\nthread 'main' ({{tid}}) panicked at {at(b'VORN_CHECK(1 + 1 == 3)')}:\n"
            "check failed: 1 + 1 == 3\n  left: 2\n right: 3\n"
            "\n\nfailures:\n"
            "    measuring::check_fails_before_measuring\n"
            "    measuring::check_fails_from_the_tenth_call_on\n"
            "    measuring::check_fails_on_a_thread_of_the_closure\n"
            "    measuring::check_fails_on_every_call\n"
            "\ntest result: FAILED. 0 passed; 4 failed; 0 ignored; 1 measured; 0 filtered out; "
            "finished in {seconds}s\n\n"))

        # Run once as tests, a check still lets the body go on.
        once = run("fixture_bench_measuring", "--test-threads=1")
        self.assertEqual(dict(verdicts(once)), {
            "measuring::check_fails_before_measuring": "FAILED",
            "measuring::check_fails_from_the_tenth_call_on": "ok",
            "measuring::check_fails_on_a_thread_of_the_closure": "FAILED",
            "measuring::check_fails_on_every_call": "FAILED",
            "measuring::slow_first_call": "ok"})
        self.assertIn(b"the closure ran 1 times\n", once.stdout)

    def test_a_slow_first_call_does_not_leave_one_call_per_sample(self):
        # Calibration took the batch whose one run first reached 1 ms: a
        # closure whose first call took 5 ms was sampled one call at a time
        # (30 ns/iter for 5 ns of work, the two clock reads measured).
        r = run("fixture_bench_measuring", "--bench", "--exact", "measuring::slow_first_call")
        self.assertEqual(r.status, 0, r)
        self.assertRegex(r.out, r"\ntest measuring::slow_first_call +\.\.\. bench: ")

    def test_measured_benchmarks_are_held_to_hard_time_limits(self):
        # Measured on the run's own thread, a benchmark that never ended held
        # up the run for good whatever VORN_TEST_TIMEOUT said, and one with a
        # limit of its own passed however long it ran. With a limit it is
        # measured on a thread of its own, left behind as a test is.
        at = harness.fixture_position("bench_limits.cpp", b"VORN_CHECK(1 + 1 == 3)").decode()
        r = run("fixture_bench_limits", "--bench", "--test-threads=1", "--exact", "--skip",
                "limits::never_ends")
        self.assertEqual(r.status, 101, r)
        self.assertEqual(r.stderr, b"error: test `limits::never_ends_within_its_own_limit` was "
                                   b"still running when the run ended; its thread was abandoned\n")
        out = re.sub(r"bench: +[\d,]+\.\d\d ns/iter \(\+/- [\d,]+\.\d\d\)", "bench: {figures}",
                     normalised(r.stdout))
        self.assertEqual(out, (
            "\nrunning 3 tests\n"
            "test limits::fails_within_a_limit            ... FAILED\n"
            "test limits::never_ends_within_its_own_limit ... FAILED\n"
            "test limits::quick                           ... bench: {figures}\n"
            "\nfailures:\n\n"
            "---- limits::fails_within_a_limit stdout ----\n"
            f"\nthread 'limits::fails_within_a_limit' ({{tid}}) panicked at {at}:\n"
            "check failed: 1 + 1 == 3\n  left: 2\n right: 3\n"
            "note: run with `VORN_BACKTRACE=1` environment variable to display a backtrace\n"
            "\n---- limits::never_ends_within_its_own_limit stdout ----\n"
            "measuring\n"
            "note: test exceeded its time limit of 1 s\n"
            "\nfailures:\n"
            "    limits::fails_within_a_limit\n"
            "    limits::never_ends_within_its_own_limit\n"
            "\ntest result: FAILED. 0 passed; 2 failed; 0 ignored; 1 measured; 1 filtered out; "
            "finished in {seconds}s\n\n"))

        r = run("fixture_bench_limits", "--bench", "--exact", "limits::never_ends",
                "-Z", "unstable-options", "--format", "json",
                env={"VORN_TEST_TIMEOUT": "1", **PREVIEW})
        self.assertEqual(r.status, 101, r)
        self.assertEqual(r.stderr, b"error: test `limits::never_ends` was still running when the "
                                   b"run ended; its thread was abandoned\n")
        lines = r.out.splitlines()
        self.assertEqual(lines[2], '{ "type": "test", "name": "limits::never_ends", "event": "failed", '
                                   '"message": "test exceeded its time limit of 1 s" }')


if __name__ == "__main__":
    harness.main()
