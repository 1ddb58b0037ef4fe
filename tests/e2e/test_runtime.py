"""The runtime layer as users see it: failure reports, capture of the output
of threads a test starts, stack sizes, failures that cannot unwind, and a
closed standard output."""

import os
import re
import resource
import signal
import subprocess
import tempfile
import time

import harness
from harness import run

# The crashes these tests cause need no core files.
resource.setrlimit(resource.RLIMIT_CORE, (0, resource.getrlimit(resource.RLIMIT_CORE)[1]))

NOTE = b"note: run with `VORN_BACKTRACE=1` environment variable to display a backtrace\n"


def normalise(data):
    """Replaces the thread ids of failure reports with a fixed mark."""
    return re.sub(rb"' \(\d+\) (panicked|received)", rb"' ({tid}) \1", data)


where = harness.fixture_position


def report(thread, location, message):
    return b"\nthread '%s' ({tid}) panicked at %s:\n%s\n" % (thread, location, message)


class FailureReports(harness.unittest.TestCase):
    def test_reports_on_stderr_without_capture_and_the_note_only_once(self):
        r = run("fixture_rt_process", "--no-capture", "--test-threads", "1")
        self.assertEqual(r.status, 101, r)
        f = "rt_process.cpp"
        expected = (
            report(b"rt_process::assertion_fails", where(f, b"VORN_ASSERT_EQ(1 + 1, 3)"),
                   b"assertion `left == right` failed\n  left: 2\n right: 3") + NOTE +
            # A call's location is its opening parenthesis.
            report(b"rt_process::raise_fails", where(f, b"(\"second failure\")"), b"second failure") +
            # A foreign exception is reported at the test's own name.
            report(b"rt_process::throws_runtime_error", where(f, b"throws_runtime_error)"),
                   b"uncaught exception of type `std::runtime_error`: disk full"))
        self.assertEqual(normalise(r.stderr), expected)
        # Each test ran on a thread of its own, and the report names its id.
        tids = re.findall(rb"' \((\d+)\) panicked", r.stderr)
        self.assertEqual(len(set(tids)), 3, r)

    def test_backtraces_replace_the_note_when_turned_on(self):
        r = run("fixture_rt_process", "--no-capture", "--test-threads", "1", "raise_fails",
                env={"VORN_BACKTRACE": "1"})
        self.assertEqual(r.status, 101, r)
        self.assertNotIn(b"note: run with", r.stderr)
        self.assertIn(b"second failure\nstack backtrace:\n  0: ", r.stderr)
        # "0" counts as off, and so does a value that is not UTF-8, which
        # counts as unset as for every other variable (it turned them on).
        for value in ("0", "1\udcff"):
            with self.subTest(value=value):
                r = run("fixture_rt_process", "--no-capture", "raise_fails", env={"VORN_BACKTRACE": value})
                self.assertTrue(r.stderr.endswith(b"second failure\n" + NOTE), r)
        # Any other value, the empty text included, turns them on.
        r = run("fixture_rt_process", "--no-capture", "raise_fails", env={"VORN_BACKTRACE": ""})
        self.assertIn(b"second failure\nstack backtrace:\n  0: ", r.stderr)

    def test_a_failing_run_is_checked_for_leaks(self):
        # A failing run ends with status 101 through _exit, which skipped the
        # leak check LeakSanitizer makes at exit: the leak went unseen.
        with open(harness.exe("fixture_rt_leak"), "rb") as f:
            if b"__asan_init" not in f.read():
                self.skipTest("needs the AddressSanitizer build")
        with tempfile.TemporaryDirectory() as d:
            options = (os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=1:exitcode=23:log_path=" +
                       os.path.join(d, "report"))
            r = run("fixture_rt_leak", env={"ASAN_OPTIONS": options})
            reports = "".join(open(os.path.join(d, f), errors="replace").read() for f in os.listdir(d))
        self.assertEqual(r.status, 23, r)
        self.assertIn("LeakSanitizer: detected memory leaks", reports)
        self.assertIn("leaks_and_fails", reports)

    def test_captured_report_is_shown_in_the_failure_section(self):
        r = run("fixture_rt_process", "--exact", "rt_process::assertion_fails")
        self.assertEqual(r.status, 101, r)
        self.assertEqual(r.stderr, b"")
        self.assertIn(
            b"---- rt_process::assertion_fails stdout ----\n" +
            report(b"rt_process::assertion_fails", where("rt_process.cpp", b"VORN_ASSERT_EQ(1 + 1, 3)"),
                   b"assertion `left == right` failed\n  left: 2\n right: 3") + NOTE + b"\n",
            normalise(r.stdout))


class Capture(harness.unittest.TestCase):
    def test_threads_started_by_a_test_write_into_its_output(self):
        r = run("fixture_rt_capture")
        self.assertEqual(r.status, 101, r)
        self.assertEqual(r.stderr, b"")
        out = normalise(r.stdout)
        lines = (b"1 from the test itself\n"
                 b"2 std::thread via std::cout\n"
                 b"3 std::jthread via std::cerr\n"
                 b"4 std::async via std::clog\n"
                 b"5 pthread_create via print_out\n"
                 b"6 spawn_thread via print_err\n"
                 b"7 a thread started by a started thread\n")
        name = b"rt_capture::every_kind_of_thread_writes_into_the_test_output"
        self.assertIn(b"---- " + name + b" stdout ----\n" + lines +
                      report(name, where("rt_capture.cpp", b"VORN_ASSERT_EQ(1 + 1, 3)"),
                             b"assertion `left == right` failed\n  left: 2\n right: 3"), out)
        other = b"---- rt_capture::other_test_prints_from_its_thread stdout ----\n"
        self.assertIn(other + b"8 belongs to the other test\n", out)
        self.assertEqual(out.count(b"8 belongs"), 1)

    def test_without_capture_threads_write_to_the_real_streams(self):
        r = run("fixture_rt_capture", "--no-capture", "--test-threads", "1", "every_kind")
        self.assertEqual(r.status, 101, r)
        for line in (b"1 from", b"2 std::thread", b"5 pthread_create", b"7 a thread"):
            self.assertIn(line, r.stdout)
        for line in (b"3 std::jthread", b"4 std::async", b"6 spawn_thread", b"panicked at"):
            self.assertIn(line, r.stderr)


class Threads(harness.unittest.TestCase):
    def stack_size(self, env):
        r = run("fixture_rt_process", "--no-capture", "prints_its_stack_size", env=env)
        self.assertEqual(r.status, 0, r)
        return int(r.stdout.split(b"stack size ")[1].split(b"\n")[0])

    def test_stack_size_of_test_threads(self):
        self.assertEqual(self.stack_size({}), 2 * 1024 * 1024)
        self.assertEqual(self.stack_size({"VORN_MIN_STACK": "16777216"}), 16 * 1024 * 1024)
        # Rounded up to whole pages.
        self.assertEqual(self.stack_size({"VORN_MIN_STACK": "5000000"}), 5001216)
        # Not a decimal number of bytes: the default.
        for bad in ("", "16M", "-1", " 100000"):
            self.assertEqual(self.stack_size({"VORN_MIN_STACK": bad}), 2 * 1024 * 1024, bad)


    def test_test_threads_carry_the_test_name_and_the_process_keeps_its_own(self):
        r = run("fixture_rt_process", "--no-capture", "prints_os_names")
        self.assertEqual(r.status, 0, r)
        # The OS keeps 15 bytes of a name.
        self.assertIn(b"/proc/self/comm: fixture_rt_proc\n", r.stdout)
        self.assertIn(b"/proc/thread-self/comm: rt_process::pri\n", r.stdout)


def run_on_a_pipe(*args, keep_read_end):
    """Runs fixture_rt_stdout with standard output on a pipe whose read end the
    test gets too (RT_STDOUT_READ_FD), nothing reading it meanwhile. Keeping
    the read end, the driver reads what is left once the process has ended;
    otherwise the test's copy is the only one once standard input ends."""
    r, w = os.pipe()
    env = {k: v for k, v in os.environ.items() if k not in harness._OWN_VARIABLES and k != "TERM"}
    env["RT_STDOUT_READ_FD"] = str(r)
    p = subprocess.Popen([harness.exe("fixture_rt_stdout"), *args], stdout=w,
                         stderr=subprocess.PIPE, stdin=subprocess.PIPE, env=env, pass_fds=(r,))
    os.close(w)
    if not keep_read_end:
        os.close(r)
    # Closing standard input tells the test that the driver's read end is
    # closed (when it is to be).
    _, err = p.communicate(timeout=60)
    out = b""
    if keep_read_end:
        with os.fdopen(r, "rb") as f:
            out = f.read()
    return harness.Run(p.returncode, out, err)


class StandardOutput(harness.unittest.TestCase):
    def test_line_buffering(self):
        # The checks run inside the fixture, against the pipe its standard
        # output is on; the bytes they drain never reach the driver. The
        # second: a partial line past 64 KiB is not held for its line feed.
        for test in ("stdout_is_line_buffered", "a_long_partial_line_is_written_at_once"):
            with self.subTest(test):
                r = run_on_a_pipe(test, keep_read_end=True)
                self.assertEqual(r.status, 0, r)
                self.assertEqual(harness.normalise(r.stdout), harness.normalise(
                    b"test rt_stdout::%s ... ok\n\n"
                    b"test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 2 filtered out; "
                    b"finished in 0.00s\n\n" % test.encode()))

    def test_a_write_nobody_reads_fails_and_ends_the_run(self):
        # The test sees the error of its own write; the run's next report
        # fails the same way and ends the run with it.
        r = run_on_a_pipe("--no-capture", "a_write_nobody_reads", keep_read_end=False)
        self.assertEqual(r.status, 101, r)
        self.assertEqual(r.stderr, b"error: io error when running tests: "
                                   b"Broken pipe (os error 32, EPIPE)\n")


class ProcessEnd(harness.unittest.TestCase):
    def test_failure_that_cannot_unwind_shows_output_then_report_and_aborts(self):
        r = run("fixture_rt_process", "--ignored", "aborts_after_printing")
        self.assertEqual(r.status, -signal.SIGABRT, r)
        name = b"rt_process::aborts_after_printing"
        at = where("rt_process.cpp", b"(\"raised where nothing may unwind\")")
        # The test's captured output, its report at the raise included, comes
        # out on stdout before the process ends ...
        self.assertTrue(normalise(r.stdout).endswith(
            b"printed before the abort\n" +
            report(name, at, b"raised where nothing may unwind") + NOTE), r)
        # ... and the report of the abort on stderr.
        self.assertEqual(normalise(r.stderr), report(
            name, at, b"raised where nothing may unwind\nthe failure cannot unwind here "
            b"(a function that does not allow it, or a destructor during unwinding); aborting"))

    def test_closed_stdout_is_an_error_not_a_signal(self):
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            p = subprocess.run([harness.exe("vorn_models_tests")], stdout=write_end,
                               stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)
        finally:
            os.close(write_end)
        self.assertEqual(p.returncode, 101, p)
        self.assertTrue(p.stderr.startswith(b"error: "), p)
        self.assertIn(b"Broken pipe (os error 32, EPIPE)", p.stderr)


class FatalSignals(harness.unittest.TestCase):
    def crash(self, *args):
        r = run("fixture_rt_crash", "--ignored", *args)
        if b"Sanitizer" in r.stderr or b": runtime error: " in r.stderr:
            self.skipTest("a sanitizer build reports fatal signals itself")
        return r

    def test_crash_report_names_running_tests_and_shows_the_output_so_far(self):
        r = self.crash("--test-threads", "2",
                "crashes_beside_a_neighbour", "runs_beside_the_crash")
        self.assertEqual(r.status, -signal.SIGSEGV, r)
        head = (b"\nthread 'rt_crash::crashes_beside_a_neighbour' ({tid}) received signal SIGSEGV "
                b"(invalid memory reference)\n"
                b"---- rt_crash::crashes_beside_a_neighbour output so far ----\n"
                b"crashing now\n"
                b"---- end of output ----\n"
                b"tests running when the signal arrived:\n")
        err = normalise(r.stderr)
        self.assertTrue(err.startswith(head), r)
        self.assertEqual(sorted(err[len(head):].splitlines()),
                         [b"    rt_crash::crashes_beside_a_neighbour", b"    rt_crash::runs_beside_the_crash"])

    def test_output_so_far_keeps_a_partial_last_line(self):
        r = self.crash("--exact", "rt_crash::dereferences_null")
        self.assertEqual(r.status, -signal.SIGSEGV, r)
        self.assertIn(b"---- rt_crash::dereferences_null output so far ----\n"
                      b"printed before the crash\nand a partial line\n"
                      b"---- end of output ----\n", r.stderr)

    def test_each_fatal_signal_is_reported_and_then_ends_the_process(self):
        cases = [
            ("overflows_its_stack", signal.SIGSEGV, b"SIGSEGV (invalid memory reference)"),
            ("divides_by_zero_in_hardware", signal.SIGFPE, b"SIGFPE (erroneous arithmetic operation)"),
            ("calls_abort", signal.SIGABRT, b"SIGABRT (process abort signal)"),
        ]
        for test, sig, words in cases:
            with self.subTest(test):
                r = self.crash("--exact", "rt_crash::" + test)
                self.assertEqual(r.status, -sig, r)
                self.assertEqual(normalise(r.stderr), (
                    b"\nthread 'rt_crash::%s' ({tid}) received signal %s\n"
                    b"---- rt_crash::%s output so far ----\n---- end of output ----\n"
                    b"tests running when the signal arrived:\n    rt_crash::%s\n")
                    % (test.encode(), words, test.encode(), test.encode()))

    def test_a_crash_on_a_thread_the_test_started_shows_the_test_s_output_so_far(self):
        cases = [
            ("overflows_the_stack_of_its_thread", b"the test starts a thread\n"),
            ("dereferences_null_on_its_thread",
             b"the test starts a thread\nand the thread crashes\n"),
        ]
        for test, output in cases:
            with self.subTest(test):
                r = self.crash("--exact", "rt_crash::" + test)
                self.assertEqual(r.status, -signal.SIGSEGV, r)
                self.assertEqual(normalise(r.stderr), (
                    b"\nthread '<unnamed>' ({tid}) received signal SIGSEGV (invalid memory reference)\n"
                    b"---- rt_crash::%s output so far ----\n%s---- end of output ----\n"
                    b"tests running when the signal arrived:\n    rt_crash::%s\n")
                    % (test.encode(), output, test.encode()))

    def end_from_outside(self, sig, ignore=()):
        """Runs waits_to_be_ended beside runs_beside_the_crash, sends `sig`
        once both run, and returns (status, stdout, stderr)."""
        with tempfile.TemporaryDirectory() as d:
            marker = os.path.join(d, "waiting")
            env = dict(os.environ, VORN_FIXTURE_MARKER=marker)
            def ignored():
                for s in ignore:
                    signal.signal(s, signal.SIG_IGN)
            p = subprocess.Popen([harness.exe("fixture_rt_crash"), "--ignored", "--test-threads",
                                  "2", "--exact", "rt_crash::waits_to_be_ended",
                                  "rt_crash::runs_beside_the_crash"],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 stdin=subprocess.DEVNULL, env=env, preexec_fn=ignored)
            try:
                for _ in range(2000):
                    if os.path.exists(marker):
                        break
                    time.sleep(0.01)
                self.assertTrue(os.path.exists(marker), "the tests never started")
                for s in (sig,) if not isinstance(sig, tuple) else sig:
                    p.send_signal(s)
                    time.sleep(0.2)
                out, err = p.communicate(timeout=20)
            finally:
                if p.poll() is None:
                    p.kill()
                    p.communicate()
        return p.returncode, out, err

    def test_a_request_to_end_the_run_names_the_running_tests(self):
        for sig, words in ((signal.SIGTERM, b"SIGTERM (termination request)"),
                           (signal.SIGINT, b"SIGINT (interrupt)"),
                           (signal.SIGHUP, b"SIGHUP (hangup)")):
            with self.subTest(sig=sig):
                status, out, err = self.end_from_outside(sig)
                self.assertEqual(status, -sig, err)
                self.assertEqual(out, b"\nrunning 2 tests\n")
                head = b"\nthe process received signal %s\ntests running when the signal arrived:\n" % words
                self.assertTrue(err.startswith(head), err)
                self.assertEqual(sorted(err[len(head):].splitlines()),
                                 [b"    rt_crash::runs_beside_the_crash",
                                  b"    rt_crash::waits_to_be_ended"])

    def test_an_ignored_request_stays_ignored(self):
        # Under nohup: the hangup does nothing, the termination ends the run.
        status, _, err = self.end_from_outside((signal.SIGHUP, signal.SIGTERM),
                                               ignore=(signal.SIGHUP,))
        self.assertEqual(status, -signal.SIGTERM, err)
        self.assertNotIn(b"SIGHUP", err)
        self.assertTrue(err.startswith(b"\nthe process received signal SIGTERM"), err)

    def test_without_capture_the_report_has_no_output_block(self):
        r = self.crash("--no-capture", "--exact", "rt_crash::dereferences_null")
        self.assertEqual(r.status, -signal.SIGSEGV, r)
        self.assertIn(b"printed before the crash\n", r.stdout)
        self.assertEqual(normalise(r.stderr), (
            b"\nthread 'rt_crash::dereferences_null' ({tid}) received signal SIGSEGV "
            b"(invalid memory reference)\n"
            b"tests running when the signal arrived:\n    rt_crash::dereferences_null\n"))


if __name__ == "__main__":
    harness.main()
