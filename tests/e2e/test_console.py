"""The pretty and terse reports, colour, the log file and a closed stdout,
as a user of a test executable sees them."""

import os
import pty
import re
import select
import shutil
import stat
import subprocess
import tempfile
import unittest

import harness
from harness import PREVIEW, golden, normalise, run

PATCH_GRID = "tests::patch_grid_uses_valid_convolution_extent"
_TIME_SUFFIX = re.compile(rb" <\d+\.\d\d\ds>")
_REPORT_THREAD_ID = re.compile(rb"' \(\d+\) panicked at")


def norm(data):
    """Wall times and thread ids, plus the per-test time suffixes."""
    data = _REPORT_THREAD_ID.sub(b"' ({tid}) panicked at", normalise(data))
    return _TIME_SUFFIX.sub(b" <{t}s>", data)


def summary(passed=0, failed=0, ignored=0, measured=0, filtered=0):
    verdict = "ok" if failed == 0 else "FAILED"
    return ("\ntest result: %s. %d passed; %d failed; %d ignored; %d measured; %d filtered out;"
            " finished in {seconds}s\n\n" % (verdict, passed, failed, ignored, measured,
                                              filtered)).encode()


class Reports(unittest.TestCase):
    def check_golden(self, name, result, status):
        self.assertEqual(result.status, status, result)
        self.assertEqual(norm(result.stdout), golden(name))

    def test_one_passing_test_pretty_and_terse(self):
        pretty = run("vorn_models_tests", "--test-threads", "1")
        self.assertEqual(pretty.status, 0, pretty)
        self.assertEqual(normalise(pretty.stdout),
                         b"\nrunning 1 test\ntest " + PATCH_GRID.encode() + b" ... ok\n" +
                         summary(passed=1))
        self.assertEqual(pretty.stderr, b"")
        for args in (["--format", "terse"], ["-q"]):
            terse = run("vorn_models_tests", *args)
            self.assertEqual(terse.status, 0, terse)
            self.assertEqual(normalise(terse.stdout), b"\nrunning 1 test\n." + summary(passed=1))

    def test_failure_example_line_by_line(self):
        for threads in ("1", "4"):
            with self.subTest(threads=threads):
                result = run("fixture_console_pass_fail", "--test-threads", threads)
                self.assertEqual(result.status, 101, result)
                out = norm(result.stdout)
                if threads == "1":
                    self.assertEqual(out, golden("console_pass_fail.txt"))
                else:
                    # Lines come in finishing order; the report is otherwise the same.
                    self.assertEqual(sorted(out.split(b"\n")),
                                     sorted(golden("console_pass_fail.txt").split(b"\n")))

    def test_failure_example_terse(self):
        self.check_golden("console_pass_fail_terse.txt",
                          run("fixture_console_pass_fail", "-q", "--test-threads", "1"), 101)

    def test_failed_with_message_and_show_output(self):
        self.check_golden("console_expect.txt",
                          run("fixture_console_expect", "--test-threads", "1"), 101)
        self.check_golden("console_expect_show_output.txt",
                          run("fixture_console_expect", "--test-threads", "1", "--show-output"),
                          101)

    def test_show_output_of_passing_tests_without_output(self):
        result = run("fixture_console_pass_fail", "--test-threads", "1", "--show-output",
                     "t::a")
        self.assertEqual(result.status, 0, result)
        self.assertEqual(normalise(result.stdout),
                         b"\nrunning 1 test\ntest t::a ... ok\n"
                         b"\nsuccesses:\n\nsuccesses:\n    t::a\n" + summary(passed=1, filtered=1))

    def test_empty_selection(self):
        for fmt in ("pretty", "terse"):
            result = run("fixture_console_pass_fail", "--format", fmt, "no_such_test")
            self.assertEqual(result.status, 0, result)
            self.assertEqual(normalise(result.stdout),
                             b"\nrunning 0 tests\n" + summary(filtered=2))

    def test_shuffled_header(self):
        result = run("fixture_console_pass_fail", "-Z", "unstable-options", "--shuffle-seed",
                     "7", "t::a", env=PREVIEW)
        self.assertEqual(result.status, 0, result)
        self.assertEqual(normalise(result.stdout),
                         b"\nrunning 1 test (shuffle seed: 7)\ntest t::a ... ok\n" +
                         summary(passed=1, filtered=1))

    def test_terse_progress_lines(self):
        # The same lines whether the tests run one at a time or in parallel.
        for threads in ("1", "8"):
            with self.subTest(threads=threads):
                result = run("fixture_console_two_hundred", "-q", "--test-threads", threads)
                self.assertEqual(result.status, 0, result)
                self.assertEqual(normalise(result.stdout),
                                 b"\nrunning 200 tests\n" + b"." * 87 + b" 87/200\n" +
                                 b"." * 87 + b" 174/200\n" + b"." * 26 + summary(passed=200))

    def test_terse_failure_forces_the_progress_line(self):
        self.check_golden("console_terse_failure.txt",
                          run("fixture_console_terse_failure", "-q", "--test-threads", "1"), 101)

    def test_ignored_tests(self):
        one = run("fixture_console_ignored", "-q", "--exact", "t::skipped")
        self.assertEqual(one.status, 0, one)
        self.assertEqual(normalise(one.stdout),
                         b"\nrunning 1 test\ni" + summary(ignored=1, filtered=2) +
                         b"test: t::skipped, ignore_message: not today\n\n")
        # No reason, or more than one test: no trailer.
        for args in (["--exact", "t::skipped_silently"], []):
            result = run("fixture_console_ignored", "-q", *args)
            self.assertEqual(result.status, 0, result)
            self.assertNotIn(b"ignore_message", result.stdout)
        pretty = run("fixture_console_ignored", "--test-threads", "1")
        self.assertEqual(normalise(pretty.stdout),
                         b"\nrunning 3 tests\ntest t::runs ... ok\n"
                         b"test t::skipped ... ignored, not today\n"
                         b"test t::skipped_silently ... ignored\n" + summary(passed=1, ignored=2))

    def test_report_time_suffixes(self):
        result = run("fixture_console_ignored", "-Z", "unstable-options", "--report-time",
                     "--test-threads", "1", env=PREVIEW)
        self.assertEqual(result.status, 0, result)
        lines = result.stdout.split(b"\n")
        self.assertRegex(lines[2], rb"^test t::runs \.\.\. ok <\d+\.\d\d\ds>$")
        # An ignored test has no execution time.
        self.assertEqual(lines[3], b"test t::skipped ... ignored, not today")
        self.assertEqual(lines[4], b"test t::skipped_silently ... ignored")
        # Terse never shows times.
        terse = run("fixture_console_ignored", "-Z", "unstable-options", "--report-time", "-q",
                    env=PREVIEW)
        self.assertNotIn(b"<", terse.stdout)

    def test_benchmarks_pad_their_names(self):
        result = run("fixture_console_bench", "--bench", "--test-threads", "1")
        self.assertEqual(result.status, 0, result)
        self.assertEqual(normalise(result.stdout),
                         b"\nrunning 3 tests\ntest b::plain ... ignored\n"
                         b"test b::a_longer_benchmark ... bench:           0.00 ns/iter (+/- 0.00)\n"
                         b"test b::short_one          ... bench:           0.00 ns/iter (+/- 0.00)\n"
                         + summary(ignored=1, measured=2))

    def test_benchmark_names_are_padded_to_the_longest_registered_one_whatever_the_filters(self):
        # The names a filter left out were not counted: each selection got
        # columns of its own.
        for selection in (["short"], ["--exact", "b::short_one"]):
            result = run("fixture_console_bench", "--bench", "--test-threads", "1", *selection)
            self.assertEqual(result.status, 0, result)
            self.assertEqual(normalise(result.stdout),
                             b"\nrunning 1 test\n"
                             b"test b::short_one          ... bench:           0.00 ns/iter (+/- 0.00)\n"
                             + summary(measured=1, filtered=2))


def tput(*args, term="xterm-256color"):
    """What the terminal database gives; empty when the capability is absent."""
    return subprocess.run(["tput", "-T", term] + list(args), stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL).stdout


@unittest.skipUnless(shutil.which("tput"), "tput is not installed")
class Colour(unittest.TestCase):
    def test_always_uses_the_terminal_description(self):
        green, red, reset = tput("setaf", "2"), tput("setaf", "1"), tput("sgr0")
        self.assertTrue(green and red and reset)
        result = run("fixture_console_pass_fail", "--color", "always", "--test-threads", "1",
                     term="xterm-256color")
        self.assertEqual(result.status, 101, result)
        lines = result.stdout.split(b"\n")
        self.assertEqual(lines[2], b"test t::a ... " + green + b"ok" + reset)
        self.assertEqual(lines[3], b"test t::b ... " + red + b"FAILED" + reset)
        self.assertIn(b"\ntest result: " + red + b"FAILED" + reset + b". 1 passed;",
                      result.stdout)
        # Nothing else is coloured.
        plain = result.stdout.replace(green, b"").replace(red, b"").replace(reset, b"")
        self.assertEqual(norm(plain), golden("console_pass_fail.txt"))

        terse = run("fixture_console_two_hundred", "-q", "--color", "always", "many::t000",
                    term="xterm-256color")
        self.assertEqual(terse.stdout.split(b"\n")[2], green + b"." + reset)

    def test_other_descriptions(self):
        # linux: 8 colours; vt100: no colours but a reset with a delay that is
        # not sent; dumb: neither.
        for term in ("linux", "vt100", "dumb"):
            with self.subTest(term=term):
                result = run("fixture_console_pass_fail", "--color", "always", "t::a",
                             term=term)
                self.assertEqual(result.stdout.split(b"\n")[2],
                                 b"test t::a ... " + tput("setaf", "2", term=term) + b"ok" +
                                 tput("sgr0", term=term))
                self.assertNotIn(b"$<", result.stdout)

    def test_no_colour_without_a_description_or_when_not_wanted(self):
        cases = [
            ("TERM unset, always", None, ["--color", "always"]),
            ("unknown TERM, always", "no-such-terminal-anywhere", ["--color", "always"]),
            ("never", "xterm-256color", ["--color", "never"]),
            ("auto, not a terminal", "xterm-256color", []),
        ]
        for label, term, args in cases:
            for fmt in ("pretty", "terse"):
                with self.subTest(label, format=fmt):
                    result = run("fixture_console_pass_fail", "--format", fmt, *args, term=term)
                    self.assertEqual(result.status, 101, result)
                    self.assertNotIn(b"\x1b", result.stdout)
                    self.assertIn(b"FAILED", result.stdout)

    def run_on_terminal(self, *args, env=None):
        """Runs with standard output on a pseudo-terminal; gives what it shows."""
        master, slave = pty.openpty()
        full_env = {k: v for k, v in os.environ.items() if not k.startswith("VORN_")}
        full_env["TERM"] = "xterm-256color"
        full_env.update(env or {})
        p = subprocess.Popen([harness.exe("fixture_console_pass_fail")] + list(args),
                             stdout=slave, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                             env=full_env)
        os.close(slave)
        shown = b""
        while True:
            ready, _, _ = select.select([master], [], [], 30)
            if not ready:
                break
            try:
                data = os.read(master, 65536)
            except OSError:  # EIO once the other side is closed
                break
            if not data:
                break
            shown += data
        os.close(master)
        self.assertEqual(p.wait(timeout=30), 101)
        return shown

    def test_auto_colours_a_terminal_unless_output_is_not_captured(self):
        green = tput("setaf", "2")
        self.assertIn(green + b"ok", self.run_on_terminal("--test-threads", "1"))
        for args, env in ((["--no-capture"], {}), ([], {"VORN_TEST_NOCAPTURE": "1"})):
            with self.subTest(args=args, env=env):
                shown = self.run_on_terminal("--test-threads", "1", *args, env=env)
                self.assertIn(b"ok", shown)
                self.assertNotIn(b"\x1b", shown)


class LogFile(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vorn-console-")
        self.path = os.path.join(self.dir, "log.txt")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def read_log(self):
        with open(self.path, "rb") as f:
            return f.read()

    def test_run_records(self):
        cases = [
            ("fixture_console_pass_fail", [], b"ok t::a\nfailed t::b\n"),
            ("fixture_console_ignored", [],
             b"ok t::runs\nignored: not today t::skipped\nignored t::skipped_silently\n"),
            ("fixture_console_expect", [],
             b"ok t::fails_as_expected\nfailed: test did not panic as expected at "
             b"tests/fixtures/console_expect.cpp:12:11 t::passes_unexpectedly\n"),
            ("fixture_console_bench", ["--bench"],
             b"ignored b::plain\n          0.00 ns/iter (+/- 0.00) b::a_longer_benchmark\n"
             b"          0.00 ns/iter (+/- 0.00) b::short_one\n"),
            # Whatever the format.
            ("fixture_console_pass_fail", ["-q"], b"ok t::a\nfailed t::b\n"),
            ("fixture_console_pass_fail", ["--format", "json", "-Z", "unstable-options"],
             b"ok t::a\nfailed t::b\n"),
        ]
        for name, args, expected in cases:
            with self.subTest(name, args=args):
                result = run(name, "--test-threads", "1", "--logfile", self.path, *args,
                             env=PREVIEW)
                self.assertEqual(result.stderr, b"warning: `--logfile` is deprecated")
                self.assertEqual(self.read_log(), expected)

    def test_records_carry_times_when_measured(self):
        result = run("vorn_models_tests", "--logfile", self.path, "-Z", "unstable-options",
                     "--report-time", env=PREVIEW)
        self.assertEqual(result.status, 0, result)
        self.assertRegex(self.read_log(),
                         rb"^ok " + PATCH_GRID.encode() + rb" <\d+\.\d\d\ds>\n$")
        # The JSON format measures times as well.
        run("fixture_console_ignored", "--logfile", self.path, "--test-threads", "1",
            "--format", "json", "-Z", "unstable-options", "--report-time", env=PREVIEW)
        self.assertRegex(self.read_log(), rb"^ok t::runs <\d+\.\d\d\ds>\nignored: not today "
                                          rb"t::skipped\nignored t::skipped_silently\n$")

    def test_existing_file_is_emptied_even_when_nothing_runs(self):
        with open(self.path, "wb") as f:
            f.write(b"old contents\n" * 100)
        result = run("vorn_models_tests", "--logfile", self.path, "no_such_test")
        self.assertEqual(result.status, 0, result)
        self.assertEqual(self.read_log(), b"")

    def test_mode_follows_the_umask(self):
        for mask, mode in ((0o022, 0o644), (0o077, 0o600), (0, 0o666)):
            with self.subTest(umask=oct(mask)):
                if os.path.exists(self.path):
                    os.unlink(self.path)
                old = os.umask(mask)
                try:
                    run("vorn_models_tests", "--logfile", self.path)
                finally:
                    os.umask(old)
                self.assertEqual(stat.S_IMODE(os.stat(self.path).st_mode), mode)

    def test_missing_directory_fails_before_any_report(self):
        path = os.path.join(self.dir, "missing", "log.txt")
        for fmt in ("pretty", "terse", "json"):
            with self.subTest(format=fmt):
                result = run("fixture_console_pass_fail", "--logfile", path, "--format", fmt,
                             "-Z", "unstable-options", env=PREVIEW)
                self.assertEqual(result.status, 101, result)
                self.assertEqual(result.stdout, b"")
                err = result.stderr.decode()
                self.assertTrue(err.startswith("warning: `--logfile` is deprecated"), err)
                error_lines = [l for l in err.split("warning: `--logfile` is deprecated", 1)[1]
                               .splitlines()]
                self.assertEqual(len(error_lines), 1, err)
                self.assertTrue(error_lines[0].startswith("error: "), err)
                self.assertIn(path, error_lines[0])
                self.assertIn("ENOENT", error_lines[0])

    def test_bad_thread_count_ends_the_process_before_the_log_file_exists(self):
        result = run("fixture_console_pass_fail", "--logfile", self.path,
                     env={"VORN_TEST_THREADS": "abc"})
        self.assertEqual(result.status, 101, result)
        self.assertEqual(result.stdout, b"")
        self.assertIn(b"VORN_TEST_THREADS", result.stderr)
        self.assertFalse(os.path.exists(self.path))

    def test_failed_log_write_ends_the_run(self):
        result = run("fixture_console_pass_fail", "--logfile", "/dev/full", "--test-threads", "1")
        self.assertEqual(result.status, 101, result)
        # The record is written before the test's verdict is shown.
        self.assertEqual(result.stdout, b"\nrunning 2 tests\ntest t::a ... ")
        self.assertEqual(result.stderr.count(b"error: "), 1, result)
        self.assertIn(b"ENOSPC", result.stderr)


class ClosedOutput(unittest.TestCase):
    def run_into_head(self, *args):
        """`exe ARGS | head -c1`: the status of exe, its stderr, head's output."""
        exe = subprocess.Popen([harness.exe("fixture_console_thousand")] + list(args),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               stdin=subprocess.DEVNULL,
                               env={k: v for k, v in os.environ.items()
                                    if not k.startswith("VORN_") and k != "TERM"})
        head = subprocess.Popen(["head", "-c1"], stdin=exe.stdout, stdout=subprocess.PIPE)
        exe.stdout.close()
        shown = head.communicate(timeout=60)[0]
        err = exe.stderr.read()
        exe.stderr.close()
        return exe.wait(timeout=60), err, shown

    def test_reader_that_stops_early_ends_the_run_with_an_error_line(self):
        # The report of 1000 long names is more than the pipe holds, so the run
        # always writes after head has gone.
        for args in (["--test-threads", "1"], ["--test-threads", "4"], []):
            with self.subTest(args=args):
                status, err, shown = self.run_into_head(*args)
                self.assertEqual(shown, b"\n")
                self.assertEqual(status, 101)
                lines = err.decode().splitlines()
                self.assertEqual(len(lines), 1, err)
                self.assertTrue(lines[0].startswith("error: "), err)
                self.assertIn("EPIPE", lines[0])

    def test_listing_into_a_reader_that_stops_early(self):
        status, err, shown = self.run_into_head("--list")
        self.assertEqual(status, 101)
        self.assertEqual(shown, b"a")
        self.assertEqual(err.decode().count("\n"), 1, err)
        self.assertTrue(err.startswith(b"error: io error when listing tests: "), err)
        self.assertIn(b"EPIPE", err)


if __name__ == "__main__":
    harness.main()
