"""The command line as users see it: errors, help, environment variables,
aborts and exit statuses of vorn_models_tests (and two small fixtures)."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import harness

EXE = "vorn_models_tests"
TEST_NAME = "tests::patch_grid_uses_valid_convolution_extent"
GATE = " is only accepted on the preview compiler with -Z unstable-options"
Z = ["-Z", "unstable-options"]

# (arguments, extra environment, message after "error: ")
COMMAND_LINE_ERRORS = [
    # Tokenising.
    (["--bogus"], None, "Unrecognized option: 'bogus'"),
    (["--help", "--bogus"], None, "Unrecognized option: 'bogus'"),
    (["-h", "--help"], None, "Option 'help' given more than once"),
    (["--List"], None, "Unrecognized option: 'List'"),
    (["--lis"], None, "Unrecognized option: 'lis'"),
    (["-1"], None, "Unrecognized option: '1'"),
    (["---x"], None, "Unrecognized option: '-x'"),
    (["--=x"], None, "Unrecognized option: ''"),
    (["-q=x"], None, "Unrecognized option: '='"),
    (["-qx"], None, "Unrecognized option: 'x'"),
    (["--exact=yes"], None, "Option 'exact' does not take an argument"),
    (["--exact="], None, "Option 'exact' does not take an argument"),
    (["--nocapture=1"], None, "Option 'nocapture' does not take an argument"),
    (["--test-threads"], None, "Argument to option 'test-threads' missing"),
    (["--skip"], None, "Argument to option 'skip' missing"),
    (["-Z"], None, "Argument to option 'Z' missing"),
    (["--Z"], None, "Argument to option 'Z' missing"),
    (["--list", "--list"], None, "Option 'list' given more than once"),
    (["--list", "--list", "--bogus"], None, "Unrecognized option: 'bogus'"),
    (["--exact", "--list", "--exact", "--list"], None, "Option 'list' given more than once"),
    (["-q", "--quiet"], None, "Option 'quiet' given more than once"),
    (["--nocapture", "--nocapture"], None, "Option 'nocapture' given more than once"),
    (["--test-threads", "1", "--test-threads=2"], None, "Option 'test-threads' given more than once"),
    # The experimental gate.
    (Z, None, "the option `Z` is only accepted on the preview compiler"),
    (["-Zunstable-options"], None, "the option `Z` is only accepted on the preview compiler"),
    (["-Zunstable-options"], {"VORN_PREVIEW": "\udcff"},
     "the option `Z` is only accepted on the preview compiler"),
    (["-Z", "unstable"], harness.PREVIEW, "Unrecognized option to `Z`"),
    (["-Z", "x"], {"VORN_PREVIEW": ""}, "Unrecognized option to `Z`"),
    (["-Z", "x"], {"VORN_PREVIEW": "0"}, "Unrecognized option to `Z`"),
    # Experimental flags, in their order of examination.
    (["--force-run-in-process"], None, 'The "force-run-in-process" flag' + GATE),
    (["--exclude-should-panic"], None, 'The "exclude-should-panic" flag' + GATE),
    (["--fail-fast"], harness.PREVIEW, 'The "fail-fast" flag' + GATE),
    (["--report-time"], None, 'The "report-time" flag' + GATE),
    (["--ensure-time"], None, 'The "ensure-time" flag' + GATE),
    (["--shuffle"], None, 'The "shuffle" flag' + GATE),
    (["--shuffle", "--fail-fast"], None, 'The "fail-fast" flag' + GATE),
    (["--ensure-time", "--exclude-should-panic", "--force-run-in-process"], None,
     'The "force-run-in-process" flag' + GATE),
    (["--shuffle-seed", "1"], None, 'The "shuffle-seed" option' + GATE),
    (["--shuffle-seed", "x", "--shuffle"], None, 'The "shuffle" flag' + GATE),
    (Z + ["--shuffle-seed", "x"], harness.PREVIEW,
     "argument for --shuffle-seed must be a number (error: invalid digit found in string)"),
    (Z + ["--shuffle-seed="], harness.PREVIEW,
     "argument for --shuffle-seed must be a number (error: cannot parse integer from empty string)"),
    (Z + ["--shuffle-seed", "18446744073709551616"], harness.PREVIEW,
     "argument for --shuffle-seed must be a number (error: number too large to fit in target type)"),
    (Z + ["--shuffle-seed", "-1"], harness.PREVIEW,
     "argument for --shuffle-seed must be a number (error: invalid digit found in string)"),
    # Later checks.
    (["--ignored", "--include-ignored"], None,
     "the options --include-ignored and --ignored are mutually exclusive"),
    (["--include-ignored", "--ignored"], None,
     "the options --include-ignored and --ignored are mutually exclusive"),
    (["--test-threads", "0"], None, "argument for --test-threads must not be 0"),
    (["--test-threads=+0"], None, "argument for --test-threads must not be 0"),
    (["--test-threads", "000"], None, "argument for --test-threads must not be 0"),
    (["--test-threads", "-1"], None,
     "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"),
    (["--test-threads="], None,
     "argument for --test-threads must be a number > 0 (error: cannot parse integer from empty string)"),
    (["--test-threads", "two"], None,
     "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"),
    (["--test-threads", "+"], None,
     "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"),
    (["--test-threads", "18446744073709551616"], None,
     "argument for --test-threads must be a number > 0 (error: number too large to fit in target type)"),
    (["--color", "purple"], None, "argument for --color must be auto, always, or never (was purple)"),
    (["--color=Never"], None, "argument for --color must be auto, always, or never (was Never)"),
    (["--format", "json"], None, 'The "json" format' + GATE),
    (["--format", "junit"], harness.PREVIEW, 'The "junit" format' + GATE),
    (["--format", "xml"], None, "argument for --format must be pretty, terse, json or junit (was xml)"),
    (Z + ["--format", "JSON"], harness.PREVIEW,
     "argument for --format must be pretty, terse, json or junit (was JSON)"),
    # The first failing check decides.
    (["--test-threads", "0", "--color", "purple", "--format", "xml"], None,
     "argument for --test-threads must not be 0"),
    (["--format", "xml", "--ignored", "--include-ignored"], None,
     "the options --include-ignored and --ignored are mutually exclusive"),
    (["--logfile", "never-written.txt", "--color", "x"], None,
     "argument for --color must be auto, always, or never (was x)"),
]

# The failure report of the main thread: "\nthread 'main' ({tid}) panicked at
# {file}:{line}:{col}:\n{message}\n".
MAIN_FAILURE = re.compile(rb"\nthread 'main' \(\d+\) panicked at [^\n]+:\d+:\d+:\n(.*)\n", re.S)


def failure_message(run):
    m = MAIN_FAILURE.search(run.stderr)
    return m.group(1).split(b"\n")[0].decode("utf-8", "replace") if m else None


class CommandLineErrors(unittest.TestCase):
    def test_every_error_is_one_line_on_stderr_with_status_101(self):
        for args, env, message in COMMAND_LINE_ERRORS:
            with self.subTest(args=args, env=env):
                r = harness.run(EXE, *args, env=env)
                self.assertEqual(r.stderr, ("error: " + message + "\n").encode(), r)
                self.assertEqual(r.stdout, b"", r)
                self.assertEqual(r.status, 101, r)

    def test_logfile_is_not_created_when_the_command_line_is_refused(self):
        with tempfile.TemporaryDirectory() as d:
            r = harness.run(EXE, "--logfile", "log.txt", "--format", "xml", cwd=d)
            self.assertEqual(r.status, 101, r)
            self.assertEqual(os.listdir(d), [])


class Help(unittest.TestCase):
    def test_help_matches_the_golden_text(self):
        expected = harness.golden("help.txt")
        for args in (["--help"], ["-h"], ["--h"], ["-qh"],
                     ["--help", "--color=purple"],
                     ["--ignored", "--include-ignored", "-h", "--test-threads=0"],
                     ["--format", "json", "--help", "-Z", "nonsense"]):
            with self.subTest(args=args):
                r = harness.run(EXE, *args, argv0="./vorn_models_tests")
                self.assertEqual(r.stdout, expected)
                self.assertEqual(r.stderr, b"")
                self.assertEqual(r.status, 0)

    def test_program_path_is_shown_as_received(self):
        for argv0 in ("/some where/odd name", "x", "vorn_models_tests"):
            with self.subTest(argv0=argv0):
                r = harness.run(EXE, "--help", argv0=argv0)
                first = r.stdout.split(b"\n")[0]
                self.assertEqual(first, ("Usage: %s [OPTIONS] [FILTERS...]" % argv0).encode())
                self.assertEqual(r.status, 0)

    def test_help_runs_and_lists_nothing(self):
        with tempfile.TemporaryDirectory() as d:
            r = harness.run(EXE, "--help", "--list", "--logfile", "log.txt", cwd=d)
            self.assertEqual(r.status, 0)
            self.assertNotIn(TEST_NAME.encode(), r.stdout)
            self.assertEqual(r.stderr, b"")
            self.assertEqual(os.listdir(d), [])

    def test_hidden_flag_is_not_listed(self):
        self.assertNotIn(b"nocapture", harness.golden("help.txt"))


class Aborts(unittest.TestCase):
    """Bad values in variables end the process as a failure of the main thread."""

    CASES = [
        (Z, {"VORN_TEST_SHUFFLE_SEED": "abc"},
         "VORN_TEST_SHUFFLE_SEED is `abc`, should be a number."),
        (Z, {"VORN_TEST_SHUFFLE_SEED": "18446744073709551616"},
         "VORN_TEST_SHUFFLE_SEED is `18446744073709551616`, should be a number."),
        (Z, {"VORN_TEST_SHUFFLE_SEED": ""}, "VORN_TEST_SHUFFLE_SEED is ``, should be a number."),
        (Z + ["--report-time"], {"VORN_TEST_TIME_UNIT": "500"},
         "Duration variable VORN_TEST_TIME_UNIT expected to have 2 numbers separated by comma, but got 500"),
        (Z + ["--ensure-time"], {"VORN_TEST_TIME_UNIT": "200,100"},
         "Test execution warn time should be less or equal to the critical time"),
        (Z + ["--report-time"], {"VORN_TEST_TIME_UNIT": "1,2,3"},
         "Duration value in variable VORN_TEST_TIME_UNIT is expected to be a number, but got 2,3"),
        (Z + ["--report-time"], {"VORN_TEST_TIME_UNIT": "x,y"},
         "Duration value in variable VORN_TEST_TIME_UNIT is expected to be a number, but got x"),
        (Z + ["--report-time"], {"VORN_TEST_TIME_UNIT": ",5"},
         "Duration value in variable VORN_TEST_TIME_UNIT is expected to be a number, but got "),
        (Z + ["--report-time"], {"VORN_TEST_TIME_INTEGRATION": "-1,5"},
         "Duration value in variable VORN_TEST_TIME_INTEGRATION is expected to be a number, but got -1"),
        (Z + ["--report-time"], {"VORN_TEST_TIME_DOCTEST": "7"},
         "Duration variable VORN_TEST_TIME_DOCTEST expected to have 2 numbers separated by comma, but got 7"),
        # Unit is read first, then integration, then documentation.
        (Z + ["--report-time"], {"VORN_TEST_TIME_DOCTEST": "7", "VORN_TEST_TIME_INTEGRATION": "9,1"},
         "Test execution warn time should be less or equal to the critical time"),
        # A variable abort comes before later command-line errors.
        (Z + ["--report-time", "--color", "x"], {"VORN_TEST_TIME_UNIT": "1"},
         "Duration variable VORN_TEST_TIME_UNIT expected to have 2 numbers separated by comma, but got 1"),
        ([], {"VORN_TEST_THREADS": "0"}, "VORN_TEST_THREADS is `0`, should be a positive integer."),
        ([], {"VORN_TEST_THREADS": "abc"}, "VORN_TEST_THREADS is `abc`, should be a positive integer."),
        ([], {"VORN_TEST_THREADS": "+0"}, "VORN_TEST_THREADS is `+0`, should be a positive integer."),
        ([], {"VORN_TEST_THREADS": " 2"}, "VORN_TEST_THREADS is ` 2`, should be a positive integer."),
    ]

    def test_bad_variables_abort_with_the_main_thread_failure_report(self):
        for args, env, message in self.CASES:
            with self.subTest(args=args, env=env):
                r = harness.run(EXE, *args, env=dict(env, **harness.PREVIEW))
                self.assertEqual(r.status, 101, r)
                self.assertEqual(failure_message(r), message, r)
                self.assertTrue(r.stderr.startswith(b"\nthread 'main' ("), r)
                self.assertEqual(r.stdout, b"", r)

    def test_variables_are_read_only_where_they_matter(self):
        ok_cases = [
            # Not read without -Z unstable-options / without time options.
            ([], {"VORN_TEST_SHUFFLE_SEED": "abc", "VORN_TEST_SHUFFLE": "1"}),
            (Z, {"VORN_TEST_TIME_UNIT": "500"}),
            # Not read when the option is given.
            (Z + ["--shuffle-seed", "5"], {"VORN_TEST_SHUFFLE_SEED": "abc"}),
            (["--test-threads", "1"], {"VORN_TEST_THREADS": "0"}),
            # The thread-count variable is not read by a listing.
            (["--list"], {"VORN_TEST_THREADS": "abc"}),
            # Accepted values.
            (Z + ["--report-time"], {"VORN_TEST_TIME_UNIT": "100,100", "VORN_TEST_TIME_INTEGRATION": "+0,000",
                                     "VORN_TEST_TIME_DOCTEST": "18446744073709551615,18446744073709551615"}),
            (Z, {"VORN_TEST_SHUFFLE_SEED": "+18446744073709551615"}),
            ([], {"VORN_TEST_THREADS": "+3"}),
            # A value that is not valid UTF-8 counts as unset.
            ([], {"VORN_TEST_THREADS": "\udcff"}),
            (Z, {"VORN_TEST_SHUFFLE_SEED": "\udcff"}),
        ]
        for args, env in ok_cases:
            with self.subTest(args=args, env=env):
                r = harness.run(EXE, *args, env=dict(env, **harness.PREVIEW))
                self.assertEqual(r.status, 0, r)
                self.assertEqual(r.stderr, b"", r)
                self.assertIn(TEST_NAME.encode(), r.stdout, r)

    def test_thread_count_abort_comes_before_the_log_file_and_any_output(self):
        with tempfile.TemporaryDirectory() as d:
            r = harness.run(EXE, "--logfile", "log.txt", env={"VORN_TEST_THREADS": "0"}, cwd=d)
            self.assertEqual(r.status, 101, r)
            self.assertEqual(r.stdout, b"")
            self.assertTrue(r.stderr.startswith(b"warning: `--logfile` is deprecated\nthread 'main' ("), r)
            self.assertEqual(os.listdir(d), [])


class Arguments(unittest.TestCase):
    def test_argument_that_is_not_utf8_fails_the_main_thread(self):
        for args, shown in (([b"\xff"], '"\\xFF"'),
                            ([b"--bogus", b"a\xc3(b\xe2\x82"], '"a\\xC3(b\\xE2\\x82"'),
                            ([b"--help", "é\t".encode() + b"\xf8"], '"é\\t\\xF8"')):
            with self.subTest(args=args):
                r = harness.run(EXE, *args)
                self.assertEqual(r.status, 101, r)
                self.assertEqual(failure_message(r),
                                 "called `Result::unwrap()` on an `Err` value: " + shown, r)
                self.assertEqual(r.stdout, b"", r)

    def test_no_arguments_runs_the_test(self):
        r = harness.run(EXE)
        self.assertEqual(r.status, 0, r)
        self.assertIn(("test %s ... ok\n" % TEST_NAME).encode(), r.stdout)
        self.assertEqual(r.stderr, b"")

    def test_filters_around_options_and_after_double_dash(self):
        cases = [
            (["patch_grid"], 1),
            (["nothing", "--exact", "patch_grid"], 0),
            (["--exact", TEST_NAME], 1),
            ([TEST_NAME, "--exact"], 1),
            (["nothing", "--", "--list"], 0),
            (["--", ""], 1),
            ([""], 1),
            (["-"], 0),
            (["--skip", "patch", "tests"], 0),
            (["--test-threads=+4", "tests::"], 1),
        ]
        for args, selected in cases:
            with self.subTest(args=args):
                r = harness.run(EXE, *args)
                self.assertEqual(r.status, 0, r)
                self.assertIn(("running %d test%s\n" % (selected, "" if selected == 1 else "s")).encode(),
                              r.stdout, r)
                self.assertIn(("; %d filtered out;" % (1 - selected)).encode(), r.stdout, r)

    def test_quiet_and_format(self):
        line = ("test %s ... ok\n" % TEST_NAME).encode()
        for args, pretty in ((["-q"], False), (["--quiet"], False), (["-q", "--format", "pretty"], True),
                             (["--format=terse"], False), (["--format", "pretty", "-q"], True)):
            with self.subTest(args=args):
                r = harness.run(EXE, *args)
                self.assertEqual(r.status, 0, r)
                self.assertEqual(line in r.stdout, pretty, r)

    def test_experimental_options_with_the_gate_open(self):
        for args in (Z + ["--shuffle", "--fail-fast", "--force-run-in-process", "--exclude-should-panic"],
                     ["-Zunstable-options", "--shuffle-seed=7", "--report-time", "--ensure-time"],
                     ["--Z=unstable-options", "--format", "json"],
                     ["--Z", "unstable-options", "--format", "junit"]):
            with self.subTest(args=args):
                r = harness.run(EXE, *args, env=harness.PREVIEW)
                self.assertEqual(r.status, 0, r)
                self.assertEqual(r.stderr, b"", r)
                self.assertIn(b"patch_grid_uses_valid_convolution_extent", r.stdout, r)

    def test_logfile_warning_has_no_line_break(self):
        with tempfile.TemporaryDirectory() as d:
            r = harness.run(EXE, "--logfile", "out.txt", cwd=d)
            self.assertEqual(r.status, 0, r)
            self.assertEqual(r.stderr, b"warning: `--logfile` is deprecated")
            self.assertIn(TEST_NAME.encode(), r.stdout)
            self.assertTrue(os.path.exists(os.path.join(d, "out.txt")))

    def test_report_write_error_ends_the_run_with_101(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        env = {k: v for k, v in os.environ.items() if not k.startswith("VORN_") and k != "TERM"}
        with open("/dev/full", "wb") as full:
            p = subprocess.run([harness.exe(EXE)], env=env, stdin=subprocess.DEVNULL, stdout=full,
                               stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(p.returncode, 101, p.stderr)
        self.assertEqual(p.stderr, b"error: io error when running tests: "
                                   b"No space left on device (os error 28, ENOSPC)\n")

    def test_failing_run_ends_with_101_and_nothing_on_stderr(self):
        r = harness.run("fixture_cli_output", "fails_a_check")
        self.assertEqual(r.status, 101, r)
        self.assertEqual(r.stderr, b"", r)
        self.assertIn(b"test result: FAILED.", r.stdout, r)

    def test_nocapture_spellings(self):
        for args in (["--nocapture"], ["--nocapture", "--no-capture"], ["--no-capture"]):
            with self.subTest(args=args):
                r = harness.run(EXE, *args)
                self.assertEqual(r.status, 0, r)
                self.assertEqual(r.stderr, b"", r)
                self.assertIn(TEST_NAME.encode(), r.stdout)


class Capture(unittest.TestCase):
    FIXTURE = "fixture_cli_output"
    BODY = b"hello from the body\n"

    def test_no_capture_variable_and_options(self):
        cases = [
            ([], None, False),
            ([], "0", False),
            ([], "false", True),
            ([], "", True),
            ([], "1", True),
            (["--nocapture"], "0", True),
            (["--no-capture"], None, True),
        ]
        for args, value, direct in cases:
            with self.subTest(args=args, value=value):
                r = harness.run(self.FIXTURE, "prints", *args, env={"VORN_TEST_NOCAPTURE": value})
                self.assertEqual(r.status, 0, r)
                self.assertEqual(self.BODY in r.stdout, direct, r)

    def test_threads_started_by_a_test_share_its_capture(self):
        r = harness.run(self.FIXTURE, "spawns_a_printing_thread")
        self.assertEqual(r.status, 0, r)
        self.assertNotIn(b"hello from a child thread", r.stdout, r)
        r = harness.run(self.FIXTURE, "spawns_a_printing_thread", "--show-output")
        self.assertEqual(r.status, 0, r)
        self.assertIn(b"---- cli_output::spawns_a_printing_thread stdout ----\nhello from a child thread\n",
                      r.stdout, r)

    def test_output_captured_before_an_abort_is_written_out(self):
        r = harness.run(self.FIXTURE, "aborts_after_printing")
        self.assertLess(r.status, 0, r)  # ended by a signal
        self.assertIn(b"written before the abort\n", r.stdout, r)
        self.assertIn(b"thread 'cli_output::aborts_after_printing' (", r.stderr, r)
        self.assertIn(b"cannot unwind from here", r.stderr, r)
        self.assertNotIn(b"written before the abort", r.stderr, r)

    def test_output_captured_before_an_abort_precedes_the_report(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("VORN_") and k != "TERM"}
        p = subprocess.run([harness.exe(self.FIXTURE), "aborts_after_printing"], env=env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=60)
        out = p.stdout
        self.assertLess(p.returncode, 0, out)
        written = out.find(b"written before the abort\n")
        report = out.find(b"thread 'cli_output::aborts_after_printing' (")
        self.assertTrue(0 <= written < report, out)


def cgroup_cpu_limit():
    """The CPU quota of this process's cgroup (v2 or v1), or None."""
    try:
        with open("/proc/self/cgroup") as f:
            lines = f.read().splitlines()
    except OSError:
        return None
    best = None
    for line in lines:
        hid, controllers, path = line.split(":", 2)
        candidates = []
        if hid == "0" and controllers == "":
            for root in ("/sys/fs/cgroup", "/sys/fs/cgroup/unified"):
                candidates.append((os.path.join(root + path, "cpu.max"), None))
        elif "cpu" in controllers.split(","):
            for root in ("/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"):
                candidates.append((os.path.join(root + path, "cpu.cfs_quota_us"),
                                   os.path.join(root + path, "cpu.cfs_period_us")))
        for quota_file, period_file in candidates:
            try:
                with open(quota_file) as f:
                    text = f.read().split()
                if period_file is None:
                    quota, period = text[0], text[1]
                else:
                    with open(period_file) as f:
                        quota, period = text[0], f.read().strip()
                if quota in ("max", "-1"):
                    continue
                n = -(-int(quota) // int(period))
                best = n if best is None else min(best, n)
            except (OSError, ValueError, IndexError):
                continue
    return best


class ThreadCount(unittest.TestCase):
    FIXTURE = "fixture_cli_threads"

    def peak(self, *args, env=None, prefix=()):
        with tempfile.TemporaryDirectory() as d:
            record = os.path.join(d, "record.txt")
            full_env = dict(env or {}, CLI_THREADS_RECORD=record)
            if prefix:
                # Run through a wrapper (taskset), keeping the harness's clean
                # environment.
                r = harness.run(prefix[0], *prefix[1:], harness.exe(self.FIXTURE), *args, env=full_env)
            else:
                r = harness.run(self.FIXTURE, *args, env=full_env)
            self.assertEqual(r.status, 0, r)
            with open(record) as f:
                counts = [int(x) for x in f.read().split()]
            self.assertEqual(len(counts), 6, r)
            return max(counts)

    def test_thread_count_variable(self):
        self.assertEqual(self.peak(env={"VORN_TEST_THREADS": "3"}), 3)
        self.assertEqual(self.peak(env={"VORN_TEST_THREADS": "1"}), 1)
        # The option wins over the variable.
        self.assertEqual(self.peak("--test-threads", "2", env={"VORN_TEST_THREADS": "5"}), 2)

    def test_affinity_limits_the_default(self):
        taskset = shutil.which("taskset")
        if taskset is None:
            self.skipTest("taskset is not installed")
        if len(os.sched_getaffinity(0) & {0, 1}) < 2:
            self.skipTest("CPUs 0 and 1 are not both available")
        limit = cgroup_cpu_limit()
        if limit is not None and limit < 2:
            self.skipTest("the cgroup allows fewer than 2 CPUs")
        self.assertEqual(self.peak(prefix=(taskset, "-c", "0,1")), 2)
        if limit is None or limit >= 6:
            with_more = {0, 1, 2, 3, 4, 5, 6}
            if os.sched_getaffinity(0) >= with_more:
                self.assertEqual(self.peak(prefix=(taskset, "-c", "0-6")), 6)


if __name__ == "__main__":
    harness.main()
