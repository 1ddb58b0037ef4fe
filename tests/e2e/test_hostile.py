"""Tests that are rude to the process they run in: they change its
environment, fork, change signal dispositions or limits, or start it in an
odd way. None of it may crash the run, lose another test's report or turn a
failing run green.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

ENVIRONMENT = "fixture_hostile_environment"
FORK = "fixture_hostile_fork"
CHILDREN = "fixture_gtest_hostile_children"
SIGNALS = "fixture_hostile_signals"
DEATH_ENVIRONMENT = "fixture_gtest_hostile_environment"
LIMITS = "fixture_hostile_limits"

SCHEMA = os.path.join(harness.SOURCE_DIR, "tests", "data", "junit-10.xsd")
_PROCESS = re.compile(rb"(process |' \()\d+")


def without_leak_check():
    """A child forked from a worker thread has none of the parent's other
    thread stacks, so a leak check at its end (AddressSanitizer builds) would
    see their allocations as lost and change the child's status."""
    options = os.environ.get("ASAN_OPTIONS")
    return {"ASAN_OPTIONS": (options + ":" if options else "") + "detect_leaks=0"}


def sanitized(name):
    """Whether a fixture was built with a sanitizer, whose allocator (unlike
    the C library's) is not made safe across fork: a child forked while
    another thread allocates hangs for ever."""
    with open(harness.exe(name), "rb") as f:
        data = f.read()
    return b"__asan_init" in data or b"__tsan_init" in data


def thread_sanitized(name):
    with open(harness.exe(name), "rb") as f:
        return b"__tsan_init" in f.read()


def without_ids(data):
    """Process and thread ids replaced by a fixed mark."""
    return _PROCESS.sub(rb"\1{id}", data)


def check_junit(test, document):
    xmllint = shutil.which("xmllint")
    if xmllint is not None:
        p = subprocess.run([xmllint, "--noout", "--schema", SCHEMA, "-"], input=document,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        test.assertEqual(p.returncode, 0, p.stderr)
    return ET.fromstring(document.decode("utf-8"))


class EnvironmentChanges(unittest.TestCase):
    def test_failures_are_reported_while_another_test_changes_the_environment(self):
        # The failure reports used to read VORN_BACKTRACE from the environment
        # each time, and a concurrent setenv crashed them (SIGSEGV) in most
        # runs. A few runs, since the race is a matter of timing.
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                r = harness.run(ENVIRONMENT, "--test-threads", "6")
                self.assertEqual((r.status, r.stderr), (101, b""), r)
                failing = [b"hostile_environment::fails_" + x for x in (b"a", b"b", b"c", b"d")]
                self.assertEqual(harness.verdicts(r.stdout), {
                    b"hostile_environment::changes_the_environment": b"ok",
                    b"hostile_environment::passes": b"ok",
                    **{name: b"FAILED" for name in failing}})
                sections = harness.failure_sections(harness.normalise(r.stdout))
                self.assertEqual(sorted(sections), failing)
                for name in failing:
                    self.assertEqual(sections[name].count(b"panicked at"), 500)
                self.assertTrue(harness.normalise(r.stdout).endswith(
                    b"\ntest result: FAILED. 2 passed; 4 failed; 0 ignored; 0 measured; "
                    b"0 filtered out; finished in {seconds}s\n\n"), r.stdout[-200:])

    def test_death_tests_start_their_child_while_another_test_changes_the_environment(self):
        # The child's environment was copied from `environ` while the other
        # test's setenv moved it (a use after free that AddressSanitizer
        # reports at once; without it, a rare crash).
        r = harness.run(DEATH_ENVIRONMENT, "--test-threads", "2",
                        "--gtest_death_test_style=threadsafe")
        self.assertEqual((r.status, r.stderr), (0, b""), r)
        self.assertEqual(harness.verdicts(r.stdout), {
            b"A::ChangesTheEnvironment": b"ok", b"B::DiesOverAndOver": b"ok"})


def child_failure(test, position, message):
    name = b"hostile_fork::" + test
    return (b"\nerror: test `%s` failed in process {id}, which it forked; that process ends "
            b"with status 101\n"
            b"---- %s output in process {id} ----\n"
            b"in the child\n"
            b"\nthread '%s' ({id}) panicked at %s:\n%s\n"
            b"---- end of output ----\n") % (name, name, name, position, message)


class ForkedChildren(unittest.TestCase):
    """A test forks and its child goes on without exec. A child that comes
    back to the test's boundary used to go on as a copy of the run: its
    status was 0 even when its body had failed, so a parent checking it
    passed. A child stopped by a signal reported itself as the run being
    interrupted."""

    VERDICTS = {
        b"a_passes": b"ok", b"b_fails": b"FAILED",
        b"child_aborts": b"ok", b"child_exits": b"ok", b"child_returns": b"ok", b"child_fails": b"FAILED", b"child_throws": b"FAILED",
        b"z_passes": b"ok"}

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vorn-hostile-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def test_a_child_ends_at_the_boundary_with_the_status_of_its_body(self):
        r = harness.run(FORK, "--test-threads", "1", "--skip", "child_is_terminated",
                        env=without_leak_check())
        self.assertEqual(r.status, 101, r)
        self.assertEqual(harness.verdicts(r.stdout),
                         {b"hostile_fork::" + k: v for k, v in self.VERDICTS.items()})
        # What failed in a child is told on standard error, where the
        # parent's own report of the status it saw does not show it.
        self.assertEqual(without_ids(r.stderr), child_failure(
            b"child_fails", harness.fixture_position("hostile_fork.cpp", b"VORN_FAIL(\"failed in the child"),
            b"failed in the child") + child_failure(
            b"child_throws", harness.fixture_position("hostile_fork.cpp", b"child_throws) {"),
            b"uncaught exception of type `std::runtime_error`: thrown in the child"))
        sections = harness.failure_sections(harness.normalise(r.stdout))
        self.assertIn(b"child status 25856\n", sections[b"hostile_fork::child_fails"])

    def test_no_child_writes_into_the_reports_of_the_run(self):
        env = {"XML_OUTPUT_FILE": os.path.join(self.tmp, "out.xml"),
               "TEST_PREMATURE_EXIT_FILE": os.path.join(self.tmp, "premature"),
               **harness.PREVIEW, **without_leak_check()}
        log = os.path.join(self.tmp, "log")
        threads = "1" if sanitized(FORK) else "4"
        r = harness.run(FORK, "--test-threads", threads, "--skip", "child_is_terminated",
                        "-Z", "unstable-options", "--format", "json", "--logfile", log, env=env)
        self.assertEqual(r.status, 101, r)
        lines = r.stdout.decode("utf-8").splitlines()
        events = [json.loads(line) for line in lines]
        finished = {e["name"]: e["event"] for e in events
                    if e["type"] == "test" and e["event"] != "started"}
        self.assertEqual(finished, {"hostile_fork::" + k.decode(): "ok" if v == b"ok" else "failed"
                                    for k, v in self.VERDICTS.items()})
        self.assertEqual(events[-1]["event"], "failed")
        self.assertEqual(events[-1]["passed"], 5)
        with open(os.path.join(self.tmp, "out.xml"), "rb") as f:
            root = check_junit(self, f.read())
        self.assertEqual(len(root.findall(".//testcase")), 8)
        self.assertEqual(len(root.findall(".//failure")), 3)
        with open(log, "rb") as f:
            self.assertEqual(len(f.read().splitlines()), 8)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "premature")))

    # Under ThreadSanitizer a forked child of a process with threads does not
    # die of a signal whose handler gives it its default action back and
    # raises it again (a program of ten lines shows it): the child would
    # serve for ever.
    @unittest.skipIf(thread_sanitized(FORK), "a signal does not end a forked child under TSan")
    def test_a_signal_that_ends_a_child_is_not_reported_as_the_run_ending(self):
        r = harness.run(FORK, "--test-threads", "1", "--exact", "hostile_fork::child_is_terminated",
                        "hostile_fork::child_aborts", env=without_leak_check())
        self.assertEqual((r.status, r.stderr), (0, b""), r)
        self.assertEqual(harness.verdicts(r.stdout), {
            b"hostile_fork::child_is_terminated": b"ok", b"hostile_fork::child_aborts": b"ok"})


class IgnoredChildSignal(unittest.TestCase):
    """A test sets SIGCHLD to SIG_IGN; the system then reaps every child as
    it ends. Death tests after it waited in vain and took the status they
    never got for "exited with 0": a wrong exit code passed, an abort was
    reported as an exit."""

    def test_death_tests_fail_and_say_why(self):
        reason = (b"Result: could not be run: cannot learn how the child ended: No child processes "
                  b"(SIGCHLD is ignored in this process, so the system reaped the child as it ended)")
        for style in ("fast", "threadsafe"):
            with self.subTest(style=style):
                r = harness.run(CHILDREN, "--test-threads", "1", "--gtest_death_test_style=" + style)
                self.assertEqual((r.status, r.stderr), (101, b""), r)
                self.assertEqual(harness.verdicts(r.stdout), {
                    b"A::IgnoresChildren": b"ok", b"B::DiesByAbort": b"FAILED",
                    b"B::DoesNotDie": b"FAILED", b"B::ExitsWithOne": b"FAILED",
                    b"B::ExpectsTheWrongCode": b"FAILED"})
                sections = harness.failure_sections(harness.normalise(r.stdout))
                for name, statement in ((b"B::DiesByAbort", b"std::abort()"),
                                        (b"B::DoesNotDie", b"(void)0"),
                                        (b"B::ExitsWithOne", b"::_exit(1)"),
                                        (b"B::ExpectsTheWrongCode", b"::_exit(1)")):
                    self.assertEqual(sections[name].replace(harness.NOTE, b""),
                                     b"\nthread '%s' ({tid}) panicked at %s:\n"
                                     b"Death test: %s\n    %s\n" % (
                                         name, harness.fixture_position(
                                             "gtest/hostile_children.cpp",
                                             b"TEST(B, " + name.split(b"::")[1]),
                                         statement, reason))


def clean_environment():
    return {k: v for k, v in os.environ.items() if not k.startswith("VORN_") and k != "TERM"}


class LeftSignals(unittest.TestCase):
    """Signal state a test leaves behind it."""

    def test_a_signal_that_ends_the_process_names_the_running_tests(self):
        # It used to end the run without a word (status 142, "Alarm clock").
        for first, signal_name, running in (
                (b"a_leaves_an_alarm", b"SIGALRM (alarm clock)", b"b_runs_when_it_arrives"),
                (b"a_raises_sigusr1", b"SIGUSR1 (user-defined signal 1)", b"a_raises_sigusr1")):
            with self.subTest(first=first):
                r = harness.run(SIGNALS, "--test-threads", "1", "--exact",
                                "hostile_signals::" + first.decode(),
                                "hostile_signals::b_runs_when_it_arrives")
                sig = signal.SIGALRM if b"ALRM" in signal_name else signal.SIGUSR1
                self.assertEqual(r.status, -sig, r)
                self.assertEqual(r.stderr, b"\nthe process received signal %s\n"
                                           b"tests running when the signal arrived:\n"
                                           b"    hostile_signals::%s\n" % (signal_name, running))

    def test_a_reader_that_stops_early_still_gives_an_error_after_sigpipe_was_restored(self):
        # A test gives SIGPIPE its default action back; the reader stops once
        # that test is reported. The run used to be killed by SIGPIPE (status
        # 141) without a word.
        for threads in ("1", "4"):
            with self.subTest(threads=threads):
                exe = subprocess.Popen(
                    [harness.exe(SIGNALS), "--test-threads", threads, "a_restores_sigpipe",
                     "a_sees_sigpipe_unblocked", "c_later"],
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                    env=clean_environment())
                seen = b""
                while b"a_restores_sigpipe ... ok\n" not in seen:
                    line = exe.stdout.readline()
                    self.assertTrue(line, seen)
                    seen += line
                exe.stdout.close()
                err = exe.stderr.read()
                exe.stderr.close()
                self.assertEqual(exe.wait(timeout=60), 101, err)
                self.assertEqual(err, b"error: io error when running tests: Broken pipe "
                                      b"(os error 32, EPIPE)\n")

    def test_test_threads_get_sigpipe_unblocked(self):
        r = harness.run(SIGNALS, "--exact", "hostile_signals::a_sees_sigpipe_unblocked")
        self.assertEqual((r.status, r.stderr), (0, b""), r)


class UsedUpLimits(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vorn-hostile-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def path(self, name):
        return os.path.join(self.tmp, name)

    # A sanitizer needs descriptors of its own (UndefinedBehaviorSanitizer
    # checks that memory is readable through a pipe, and without one takes
    # every object for an invalid one).
    @unittest.skipIf(sanitized(LIMITS), "a sanitizer's own checks need descriptors")
    def test_tests_after_every_descriptor_was_taken_are_reported_in_every_file(self):
        r = harness.run(LIMITS, "--test-threads", "1", "a_takes_every_descriptor", "b_fails",
                        "c_passes", "--logfile", self.path("log"),
                        env={"XML_OUTPUT_FILE": self.path("out.xml"),
                             "TEST_PREMATURE_EXIT_FILE": self.path("premature")})
        self.assertEqual((r.status, r.stderr), (101, b"warning: `--logfile` is deprecated"), r)
        self.assertEqual(harness.verdicts(r.stdout), {
            b"hostile_limits::a_takes_every_descriptor": b"ok",
            b"hostile_limits::b_fails_afterwards": b"FAILED",
            b"hostile_limits::c_passes_afterwards": b"ok"})
        with open(self.path("log"), "rb") as f:
            self.assertEqual(f.read(), b"ok hostile_limits::a_takes_every_descriptor\n"
                                       b"failed hostile_limits::b_fails_afterwards\n"
                                       b"ok hostile_limits::c_passes_afterwards\n")
        with open(self.path("out.xml"), "rb") as f:
            root = check_junit(self, f.read())
        self.assertEqual(len(root.findall(".//testcase")), 3)
        self.assertFalse(os.path.exists(self.path("premature")))

    def test_a_test_that_gives_itself_input_when_the_run_started_without_any(self):
        # Started with descriptor 0 closed, the run's own files must not be
        # the ones a test's freopen of stdin closes.
        p = subprocess.run([harness.exe(LIMITS), "--test-threads", "1", "c_passes",
                            "d_gives_itself_input", "--logfile", self.path("log")],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           preexec_fn=lambda: os.close(0),
                           env=dict(clean_environment(), XML_OUTPUT_FILE=self.path("out.xml")))
        self.assertEqual((p.returncode, p.stderr), (0, b"warning: `--logfile` is deprecated"))
        with open(self.path("log"), "rb") as f:
            self.assertEqual(f.read(), b"ok hostile_limits::c_passes_afterwards\n"
                                       b"ok hostile_limits::d_gives_itself_input\n")
        with open(self.path("out.xml"), "rb") as f:
            root = check_junit(self, f.read())
        self.assertEqual(len(root.findall(".//testcase")), 2)

    def test_a_file_size_limit_a_test_set_makes_the_report_an_io_error(self):
        # Standard output is a file, as under `> log.txt`; the run used to be
        # killed by SIGXFSZ (status 153) without a word.
        with open(self.path("stdout"), "wb") as out:
            p = subprocess.run([harness.exe(LIMITS), "--test-threads", "1", "b_fails",
                                "c_limits_file_sizes", "c_passes"],
                               stdout=out, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                               env=clean_environment())
        self.assertEqual(p.returncode, 101, p.stderr)
        self.assertEqual(p.stderr, b"error: io error when running tests: File too large "
                                   b"(os error 27, EFBIG)\n")
        with open(self.path("stdout"), "rb") as f:
            self.assertEqual(f.read(), b"\nrunning 3 tests\n"
                                       b"test hostile_limits::b_fails_afterwards ... FAILED\n"
                                       b"test hostile_limits::c_limits_file_sizes ... ")


if __name__ == "__main__":
    harness.main()
