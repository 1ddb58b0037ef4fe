"""One misbehaving test never sinks the run or turns it green: tests that end
the process, return a failure, fail on threads of their own, never end,
change the working directory or standard output, have names that are not
UTF-8, run out of threads or print a lot, fail while a failure unwinds,
leave threads behind that go on printing, or set the process's locale.

Every report a run writes is read strictly: JSON lines with json.loads on
text decoded as strict UTF-8, JUnit documents with xmllint against the
schema in tests/data.
"""

import json
import os
import re
import resource
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

EXITS = "fixture_reliability_exit"
RETURNED = "fixture_reliability_returned"
THREADS = "fixture_reliability_threads"
TIMEOUT = "fixture_reliability_timeout"
FILES = "fixture_reliability_files"
NAMES = "fixture_reliability_names"
MANY = "fixture_reliability_many"
UNWIND = "fixture_reliability_unwind"
LATE_OUTPUT = "fixture_reliability_late_output"
LOCALE = "fixture_reliability_locale"
OWN_LIMIT = "fixture_reliability_own_limit"
FORGED = "fixture_reliability_forged"


def without_leak_check():
    """Variables for runs whose tests fork: a child forked from a worker
    thread has none of the parent's other thread stacks, so a leak check at
    its exit (AddressSanitizer builds) sees their allocations as lost and
    changes the child's status."""
    options = os.environ.get("ASAN_OPTIONS")
    return {"ASAN_OPTIONS": (options + ":" if options else "") + "detect_leaks=0"}


JSON_ARGS = ("-Z", "unstable-options", "--format", "json")
JUNIT_ARGS = ("-Z", "unstable-options", "--format", "junit")
SCHEMA = os.path.join(harness.SOURCE_DIR, "tests", "data", "junit-10.xsd")

_TID = re.compile(rb"' \(\d+\) panicked at")

# Items of this file whose fix has not landed yet: their tests are expected
# to fail until it has (none now).
PENDING = set()


def item(number):
    """Marks a test as showing item `number`; a test of a pending fix is an
    expected failure."""
    if number not in PENDING:
        return lambda f: f
    return unittest.expectedFailure


def sanitized(name):
    """Whether a fixture was built with a sanitizer (which changes what
    limits, signals and exits do)."""
    with open(harness.exe(name), "rb") as f:
        data = f.read()
    return b"__asan_init" in data or b"__tsan_init" in data


def json_events(test, r):
    """The JSON lines of a run, read strictly."""
    text = r.stdout.decode("utf-8")  # strict: raises on a byte that is not UTF-8
    events = []
    for line in text.splitlines():
        # (Tests that print without capture print between the lines.)
        if line.startswith("{ "):
            events.append(json.loads(line))
    return events


def results(events):
    """name -> result line of every test."""
    return {e["name"]: e for e in events
            if e.get("type") == "test" and e.get("event") not in ("started", "timeout")}


def check_junit(test, document):
    """Valid against the schema (when xmllint is there), and parsed."""
    xmllint = shutil.which("xmllint")
    if xmllint is not None:
        p = subprocess.run([xmllint, "--noout", "--schema", SCHEMA, "-"], input=document,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        test.assertEqual(p.returncode, 0, p.stderr)
    document.decode("utf-8")
    return ET.fromstring(document)


class TempDir(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vorn-reliability-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)


# ---------------------------------------------------------------------------
# 1. A test that ends the process.

EXIT_KINDS = ["by_exit", "by_exit_after_a_moment", "by_quick_exit", "by_underscore_exit", "by_underscore_upper_exit",
              "by_exit_on_a_thread"]


class ProcessExit(TempDir):
    def run_with_files(self, *args):
        env = {"TEST_PREMATURE_EXIT_FILE": self.path("premature"),
               "XML_OUTPUT_FILE": self.path("out.xml")}
        return harness.run(EXITS, *args, env=env)

    def test_an_exit_while_a_test_runs_fails_the_run_and_names_the_test(self):
        for kind in EXIT_KINDS:
            with self.subTest(kind=kind):
                r = self.run_with_files("--test-threads", "1", "--exact", "exits::a_passes",
                                        "exits::b_fails", "exits::" + kind)
                self.assertEqual(r.status, 101, r)
                self.assertIn(b"test exits::a_passes ... ok\n", r.stdout)
                self.assertIn(b"test exits::b_fails ... FAILED\n", r.stdout)
                self.assertTrue(r.stderr.endswith(
                    b"error: the process was ended while test `exits::%s` was running\n"
                    % kind.encode()), r)
                # Left behind: the caller sees the process did not end normally,
                # and no report passes for complete.
                self.assertTrue(os.path.exists(self.path("premature")))
                self.assertFalse(os.path.exists(self.path("out.xml")))
                os.remove(self.path("premature"))

    def test_every_test_in_flight_is_named(self):
        # The exiting test waits until the other one runs (EXITS_TOGETHER).
        r = harness.run(EXITS, "--test-threads", "4", "--exact", "exits::c_runs_a_while",
                        "exits::by_exit_after_a_moment", env={"EXITS_TOGETHER": "1"})
        self.assertEqual(r.status, 101, r)
        self.assertEqual(r.stderr, b"error: the process was ended while tests "
                                   b"`exits::by_exit_after_a_moment`, `exits::c_runs_a_while` "
                                   b"were running\n")

    def test_a_forked_child_ends_as_it_likes(self):
        r = harness.run(EXITS, "forked_children_end_as_they_like", env=without_leak_check())
        self.assertEqual(r.status, 0, r)
        self.assertEqual(r.stderr, b"")

    def test_a_normal_end_leaves_no_error(self):
        r = self.run_with_files("a_passes", "c_runs_a_while")
        self.assertEqual((r.status, r.stderr), (0, b""), r)
        self.assertFalse(os.path.exists(self.path("premature")))

    def test_the_exit_system_call_leaves_the_premature_exit_file(self):
        # Nothing in the process sees it: the status is the test's, and only
        # the file (and, under CTest, the missing closing line) tells.
        r = self.run_with_files("by_exit_group")
        self.assertEqual(r.status, 0, r)
        self.assertTrue(os.path.exists(self.path("premature")))


class DiscoveredUnderCTest(TempDir):
    """vorn_discover_tests over the fixtures: a test that ends the process,
    returns a failure or fails on a thread is reported failed by CTest."""

    def ctest(self, target, fixture, extra_args=""):
        project = self.path(target, "project")
        os.makedirs(project)
        module = os.path.join(harness.SOURCE_DIR, "cmake", "vornDiscoverTests.cmake")
        with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
            f.write("cmake_minimum_required(VERSION 3.20)\n"
                    "project(discovered NONE)\n"
                    "enable_testing()\n"
                    "include([==[%s]==])\n"
                    "add_executable(%s IMPORTED)\n"
                    "set_target_properties(%s PROPERTIES IMPORTED_LOCATION [==[%s]==])\n"
                    "vorn_discover_tests(%s DISCOVERY_MODE PRE_TEST%s)\n"
                    % (module, target, target, os.path.abspath(harness.exe(fixture)), target,
                       extra_args))
        build = self.path(target, "build")
        cmake = shutil.which("cmake") or "cmake"
        ctest = shutil.which("ctest") or "ctest"
        env = {k: v for k, v in os.environ.items() if k not in harness._OWN_VARIABLES}
        env.update(without_leak_check())
        if "unstable-options" in extra_args:
            env.update(harness.PREVIEW)
        subprocess.run([cmake, "-S", project, "-B", build], check=True, env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        p = subprocess.run([ctest, "--test-dir", build, "-j4"], env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=300)
        out = p.stdout.decode("utf-8", "replace")
        passed = set(re.findall(r"Test\s+#\d+: (\S+) \.+\s+Passed", out))
        failed = set(re.findall(r"Test\s+#\d+: (\S+) \.+\**\s*(?:Failed|Exception|Subprocess)", out))
        self.skipped = set(re.findall(r"Test\s+#\d+: (\S+) \.+\**\s*Skipped", out))
        return passed, failed, out

    def test_only_the_runs_own_closing_lines_pass_or_skip_a_test(self):
        # Output that holds another run's summary decides nothing: only the
        # closing line at the end of the run's own report does.
        for name, extra in (("forged", ""), ("forged_terse", " EXTRA_ARGS -q"),
                            ("forged_json", " EXTRA_ARGS -Z unstable-options --format json"),
                            ("forged_junit", " EXTRA_ARGS -Z unstable-options --format junit")):
            with self.subTest(extra=extra):
                passed, failed, out = self.ctest(name, FORGED, extra)
                self.assertEqual(passed, {"forged::passes"}, out)
                self.assertEqual(failed, {"forged::a_skip_summary_then_fails",
                                          "forged::a_pass_summary_then_fails"}, out)
                self.assertEqual(self.skipped, {"forged::skips_itself"}, out)

    def test_tests_that_end_the_process_are_reported_failed(self):
        passed, failed, out = self.ctest("exits", EXITS)
        self.assertEqual(passed, {"exits::a_passes", "exits::c_runs_a_while",
                                  "exits::forked_children_end_as_they_like"}, out)
        self.assertEqual(failed, {"exits::b_fails", "exits::by_exit_group"} |
                         {"exits::" + k for k in EXIT_KINDS}, out)

    @item(3)
    def test_returned_failures_and_failures_on_threads_are_reported_failed(self):
        passed, failed, out = self.ctest("returned", RETURNED)
        self.assertEqual(passed, {"returned::a_passes", "returned::returns_zero"}, out)
        self.assertEqual(failed, {"returned::returns_a_status", "returned::hand_made",
                                  "returned::z_fails"}, out)
        passed, failed, out = self.ctest("threads", THREADS)
        self.assertEqual(failed, THREAD_FAILURES | {"threads::z_fails"}, out)


# ---------------------------------------------------------------------------
# 2. A returned failure.

RETURN_REPORT = (b"\nthread 'returned::returns_a_status' ({tid}) panicked at %s:\n"
                 b"the test returned a termination value with a non-zero status code (3) which "
                 b"indicates a failure\n")
HAND_MADE_REPORT = (b"\nthread 'returned::hand_made' ({tid}) panicked at "
                    b"tests/fixtures/reliability_returned.cpp:7:11:\nthe hand-made body says no\n")


class ReturnedFailure(unittest.TestCase):
    def setUp(self):
        self.position = harness.fixture_position("reliability_returned.cpp", b"returns_a_status")
        self.report = RETURN_REPORT % self.position

    @item(2)
    def test_the_failure_section_shows_the_returned_failure(self):
        r = harness.run(RETURNED, "--test-threads", "1")
        self.assertEqual(r.status, 101, r)
        out = _TID.sub(b"' ({tid}) panicked at", r.stdout)
        self.assertIn(b"---- returned::returns_a_status stdout ----\n" + self.report, out)
        self.assertIn(b"---- returned::hand_made stdout ----\n" + HAND_MADE_REPORT, out)
        self.assertIn(b"test result: FAILED. 2 passed; 3 failed;", out)

    @item(2)
    def test_json_and_junit_carry_it(self):
        r = harness.run(RETURNED, *JSON_ARGS, "--test-threads", "1", env=harness.PREVIEW)
        self.assertEqual(r.status, 101, r)
        by_name = results(json_events(self, r))
        stdout = _TID.sub(b"' ({tid}) panicked at",
                          by_name["returned::returns_a_status"]["stdout"].encode())
        self.assertTrue(stdout.startswith(self.report), stdout)
        self.assertNotIn("stdout", by_name["returned::returns_zero"])
        r = harness.run(RETURNED, *JUNIT_ARGS, "--test-threads", "1", env=harness.PREVIEW)
        root = check_junit(self, r.stdout)
        case = root.find(".//testcase[@name='returns_a_status']")
        self.assertIsNotNone(case.find("failure"))
        self.assertIn("non-zero status code (3)", case.find("system-out").text)

    @item(2)
    def test_without_capture_the_report_goes_to_standard_error(self):
        r = harness.run(RETURNED, "--no-capture", "--test-threads", "1", "returns_a_status")
        self.assertEqual(r.status, 101, r)
        self.assertIn(self.report, _TID.sub(b"' ({tid}) panicked at", r.stderr))


# ---------------------------------------------------------------------------
# 3. Failures on threads a test started.

THREAD_FAILURES = {"threads::assertion_on_a_std_thread", "threads::exception_on_a_std_thread",
                   "threads::failure_on_a_pthread", "threads::failure_on_a_grandchild_thread"}
THREAD_PASSES = {"threads::a_passes", "threads::expected_failure_on_a_thread",
                 "threads::z_passes_too"}


class FailureOnAThread(unittest.TestCase):
    @item(3)
    def test_the_failure_fails_its_test_and_the_run_goes_on(self):
        for threads in ("1", "4"):
            with self.subTest(threads=threads):
                r = harness.run(THREADS, *JSON_ARGS, "--test-threads", threads,
                                env=harness.PREVIEW)
                self.assertEqual(r.status, 101, r)
                by_name = results(json_events(self, r))
                self.assertEqual({n for n, e in by_name.items() if e["event"] == "failed"},
                                 THREAD_FAILURES | {"threads::z_fails"})
                self.assertEqual({n for n, e in by_name.items() if e["event"] == "ok"},
                                 THREAD_PASSES)
                out = by_name["threads::assertion_on_a_std_thread"]["stdout"]
                self.assertEqual(out.count("panicked at"), 1, out)
                self.assertRegex(out, r"^before the thread\n\nthread '<unnamed>' \(\d+\) panicked"
                                      r" at tests/fixtures/reliability_threads.cpp:\d+:\d+:\n"
                                      r"assertion `left == right` failed\n")
                self.assertTrue(out.endswith("after the thread\n"), out)
                self.assertIn("uncaught exception of type `std::runtime_error`: thrown on a thread",
                              by_name["threads::exception_on_a_std_thread"]["stdout"])

    @item(3)
    def test_without_capture_too(self):
        r = harness.run(THREADS, *JSON_ARGS, "--no-capture", "--test-threads", "1",
                        env=harness.PREVIEW)
        self.assertEqual(r.status, 101, r)
        by_name = results(json_events(self, r))
        self.assertEqual({n for n, e in by_name.items() if e["event"] == "failed"},
                         THREAD_FAILURES | {"threads::z_fails"})
        self.assertEqual(r.stderr.count(b"failed two threads down"), 1, r)


# ---------------------------------------------------------------------------
# 4. A test that never ends.

class TimeLimit(TempDir):
    def timed_run(self, *args, env=None):
        start = time.monotonic()
        r = harness.run(TIMEOUT, *args, env=dict(harness.PREVIEW, **(env or {})), timeout=15)
        return r, time.monotonic() - start

    @item(4)
    def test_a_test_past_its_limit_fails_and_the_reports_are_complete(self):
        for threads in ("1", "4"):
            with self.subTest(threads=threads):
                xml_file = self.path("out%s.xml" % threads)
                r, elapsed = self.timed_run(*JSON_ARGS, "--test-threads", threads,
                                            env={"VORN_TEST_TIMEOUT": "2",
                                                 "XML_OUTPUT_FILE": xml_file})
                self.assertEqual(r.status, 101, r)
                self.assertLess(elapsed, 20, r)
                events = json_events(self, r)
                by_name = results(events)
                hung = by_name["timeout::sleeps_forever"]
                self.assertEqual(hung["event"], "failed")
                self.assertEqual(hung["message"], "test exceeded its time limit of 2 s")
                self.assertEqual(hung["stdout"], "going to sleep\n")
                self.assertEqual(by_name["timeout::a_passes"]["event"], "ok")
                self.assertEqual(by_name["timeout::b_fails"]["event"], "failed")
                self.assertEqual(by_name["timeout::takes_a_moment"]["event"], "ok")
                self.assertEqual(events[-1]["type"], "suite")
                self.assertEqual((events[-1]["passed"], events[-1]["failed"]), (2, 2))
                self.assertEqual(r.stderr, b"error: test `timeout::sleeps_forever` was still "
                                           b"running when the run ended; its thread was "
                                           b"abandoned\n")
                with open(xml_file, "rb") as f:
                    root = check_junit(self, f.read())
                case = root.find(".//testcase[@name='sleeps_forever']")
                self.assertEqual(case.find("failure").get("message"),
                                 "test exceeded its time limit of 2 s")

    @item(4)
    def test_junit_on_standard_output_is_complete(self):
        r, _ = self.timed_run(*JUNIT_ARGS, env={"VORN_TEST_TIMEOUT": "1"})
        self.assertEqual(r.status, 101, r)
        root = check_junit(self, r.stdout)
        self.assertEqual(root.find("testsuite").get("failures"), "2")

    @item(4)
    def test_the_pretty_report_shows_the_output_so_far(self):
        r, _ = self.timed_run("--test-threads", "1", env={"VORN_TEST_TIMEOUT": "1"})
        self.assertEqual(r.status, 101, r)
        self.assertIn(b"test timeout::sleeps_forever ... FAILED\n", r.stdout)
        self.assertIn(b"---- timeout::sleeps_forever stdout ----\ngoing to sleep\n"
                      b"note: test exceeded its time limit of 1 s\n", r.stdout)

    @item(4)
    def test_a_test_of_its_own_limit_keeps_it_and_every_report_says_so(self):
        # The attribute's 1 s, whatever the variable says.
        log = self.path("log.txt")
        start = time.monotonic()
        r = harness.run(OWN_LIMIT, "--test-threads", "1", "--logfile", log, "a_passes",
                        "waits_past_its_limit", env={"VORN_TEST_TIMEOUT": "100"}, timeout=15)
        self.assertLess(time.monotonic() - start, 10, r)
        self.assertEqual(r.status, 101, r)
        self.assertIn(b"test own_limit::waits_past_its_limit ... FAILED\n", r.stdout)
        self.assertIn(b"---- own_limit::waits_past_its_limit stdout ----\nwaiting\n"
                      b"note: test exceeded its time limit of 1 s\n", r.stdout)
        self.assertIn(b"test result: FAILED. 1 passed; 1 failed;", r.stdout)
        with open(log, "rb") as f:
            self.assertEqual(f.read(), b"ok own_limit::a_passes\nfailed: test exceeded its time "
                                       b"limit of 1 s own_limit::waits_past_its_limit\n")
        self.assertEqual(r.stderr, b"warning: `--logfile` is deprecated"
                                   b"error: test `own_limit::waits_past_its_limit` was still "
                                   b"running when the run ended; its thread was abandoned\n")

    @item(4)
    def test_a_late_result_is_dropped_and_its_test_not_named(self):
        # The late result comes while the next test runs (one thread), or
        # while the loop waits for the other (two).
        for threads in ("1", "2"):
            with self.subTest(threads=threads):
                r = harness.run(OWN_LIMIT, *JSON_ARGS, "--test-threads", threads,
                                "ends_after_its_limit", "takes_two_seconds",
                                env=harness.PREVIEW, timeout=15)
                self.assertEqual((r.status, r.stderr), (101, b""), r)
                events = json_events(self, r)
                self.assertEqual({n: e["event"] for n, e in results(events).items()},
                                 {"own_limit::ends_after_its_limit": "failed",
                                  "own_limit::takes_two_seconds": "ok"})
                self.assertEqual(len([e for e in events if e.get("event") == "failed"]), 2)

    @item(4)
    def test_a_test_run_in_place_is_held_to_its_limit_too(self):
        # No thread can be had for a stack that size: every test runs on the
        # run's own thread, which a test that never ends cannot leave. At its
        # deadline the process ends, instead of the run hanging for good.
        for threads in ("1", "4"):
            with self.subTest(threads=threads):
                premature = self.path("premature" + threads)
                r, elapsed = self.timed_run("--test-threads", threads,
                                            env={"VORN_TEST_TIMEOUT": "1",
                                                 "VORN_MIN_STACK": str(1 << 47),
                                                 "TEST_PREMATURE_EXIT_FILE": premature})
                self.assertEqual(r.status, 101, r)
                self.assertLess(elapsed, 10, r)
                self.assertIn(b"test timeout::a_passes ... ok\n", r.stdout)
                self.assertIn(b"test timeout::b_fails ... FAILED\n", r.stdout)
                self.assertNotIn(b"test result:", r.stdout)
                self.assertEqual(r.stderr, b"error: test `timeout::sleeps_forever` exceeded its "
                                           b"time limit of 1 s while it ran on the run's own "
                                           b"thread (no thread could be had for it); the run "
                                           b"cannot go on\n")
                self.assertTrue(os.path.exists(premature))

    def test_tests_within_their_limit_pass(self):
        r, _ = self.timed_run("--skip", "forever", env={"VORN_TEST_TIMEOUT": "5"})
        self.assertEqual((r.status, r.stderr), (101, b""), r)
        self.assertIn(b"2 passed; 1 failed", r.stdout)

    @item(4)
    def test_a_bad_value_ends_the_process(self):
        for value in ("abc", "0", "-1", "1.5", "2s"):
            with self.subTest(value=value):
                r, _ = self.timed_run("a_passes", env={"VORN_TEST_TIMEOUT": value})
                self.assertEqual(r.status, 101, r)
                self.assertEqual(r.stdout, b"")
                self.assertIn(b"VORN_TEST_TIMEOUT is `%s`, should be a positive integer."
                              % value.encode(), r.stderr)


# ---------------------------------------------------------------------------
# 5, 6, 7. Report files and streams.

class ReportFiles(TempDir):
    @item(5)
    def test_paths_are_resolved_when_the_run_starts(self):
        here, elsewhere = self.path("here"), self.path("elsewhere")
        os.makedirs(here)
        os.makedirs(elsewhere)
        for decoy in ("premature", "out.xml.partial"):
            with open(os.path.join(elsewhere, decoy), "w") as f:
                f.write("decoy")
        env = {"XML_OUTPUT_FILE": "out.xml", "TEST_PREMATURE_EXIT_FILE": "premature",
               "TEST_SHARD_STATUS_FILE": "status", "RELIABILITY_ELSEWHERE": elsewhere}
        r = harness.run(FILES, "--test-threads", "1", "--logfile", "log.txt", "a_passes",
                        "changes_directory", env=env, cwd=here)
        self.assertEqual(r.status, 0, r)
        self.assertEqual(sorted(os.listdir(here)), ["log.txt", "out.xml", "status"])
        self.assertEqual(sorted(os.listdir(elsewhere)), ["out.xml.partial", "premature"])
        for decoy in ("premature", "out.xml.partial"):
            with open(os.path.join(elsewhere, decoy)) as f:
                self.assertEqual(f.read(), "decoy")
        with open(os.path.join(here, "out.xml"), "rb") as f:
            self.assertEqual(check_junit(self, f.read()).find("testsuite").get("tests"), "2")
        with open(os.path.join(here, "log.txt")) as f:
            self.assertEqual(f.read().count("\n"), 2)

    @item(6)
    def test_a_test_closing_standard_output_cannot_redirect_the_report(self):
        user_file = self.path("user.txt")
        for args in (JUNIT_ARGS, JSON_ARGS, ()):
            with self.subTest(args=args):
                r = harness.run(FILES, *args, "--test-threads", "1", "closes_standard_output",
                                "keeps_a_file_open", env=dict(harness.PREVIEW,
                                                              RELIABILITY_USER_FILE=user_file))
                self.assertEqual(r.status, 0, r)
                with open(user_file, "rb") as f:
                    self.assertEqual(f.read(), b"user data\n")
                if args == JUNIT_ARGS:
                    root = check_junit(self, r.stdout)
                    self.assertEqual(root.find("testsuite").get("tests"), "2")
                elif args == JSON_ARGS:
                    self.assertEqual(json_events(self, r)[-1]["passed"], 2)
                else:
                    self.assertIn(b"test result: ok. 2 passed;", r.stdout)

    def test_a_test_replacing_standard_error_cannot_redirect_the_run_s_own_lines(self):
        # Without capture the failure report and what tests write through
        # std::cerr go to standard error, as do the run's error lines: all
        # to the standard error the run began with, while the test's own
        # write to descriptor 2 goes where it put it.
        user_file = self.path("user.txt")
        position = harness.fixture_position("reliability_files.cpp", b'VORN_FAIL("the last')
        for args in ((), ("--no-capture",)):
            with self.subTest(args=args):
                r = harness.run(FILES, *args, "--test-threads", "1", "--exact",
                                "files::puts_a_file_on_standard_error",
                                "files::z_writes_to_standard_error_and_fails",
                                env={"RELIABILITY_USER_FILE": user_file})
                self.assertEqual(r.status, 101, r)
                with open(user_file, "rb") as f:
                    self.assertEqual(f.read(), b"user data\n")
                report = (b"written through std::cerr\n\nthread "
                          b"'files::z_writes_to_standard_error_and_fails' ({tid}) panicked at "
                          b"%s:\nthe last test fails\nnote: run with `VORN_BACKTRACE=1` "
                          b"environment variable to display a backtrace\n" % position)
                if args:
                    self.assertEqual(_TID.sub(b"' ({tid}) panicked at", r.stderr), report)
                else:
                    self.assertEqual(r.stderr, b"")
                    self.assertIn(b"---- files::z_writes_to_standard_error_and_fails stdout "
                                  b"----\n" + report, _TID.sub(b"' ({tid}) panicked at", r.stdout))

    def test_a_test_closing_the_run_s_descriptors_still_gets_the_error_line(self):
        # The report cannot go on; the error that ends the run goes to
        # descriptor 2, since the run's own duplicate of it is gone too.
        r = harness.run(FILES, "--test-threads", "1", "--exact", "files::a_passes",
                        "files::closes_every_descriptor_it_did_not_open")
        self.assertEqual(r.status, 101, r)
        self.assertEqual(r.stdout, b"\nrunning 2 tests\ntest files::a_passes ... ok\n"
                                   b"test files::closes_every_descriptor_it_did_not_open ... ")
        self.assertEqual(r.stderr, b"error: io error when running tests: Bad file descriptor "
                                   b"(os error 9, EBADF)\n")

    def test_a_test_making_standard_output_non_blocking_loses_no_report(self):
        # The reader starts only after a second: the megabyte of the failure
        # section meets a full pipe, and the run waits for room as it would
        # with a blocking descriptor.
        env = {k: v for k, v in os.environ.items() if k not in harness._OWN_VARIABLES}
        p = subprocess.Popen([harness.exe(FILES), "--test-threads", "1", "--exact",
                              "files::makes_standard_output_non_blocking",
                              "files::prints_a_megabyte_and_fails"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             stdin=subprocess.DEVNULL, env=env)
        time.sleep(1)
        out, err = p.communicate(timeout=60)
        self.assertEqual((p.returncode, err), (101, b""))
        self.assertIn(b"---- files::prints_a_megabyte_and_fails stdout ----\n" +
                      (b"m" * 1023 + b"\n") * 1024 + b"\nthread 'files::prints_a_megabyte_and_fails'",
                      out)
        self.assertRegex(out, rb"\n\ntest result: FAILED\. 1 passed; 1 failed; 0 ignored; 0 measured; "
                              rb"\d+ filtered out; finished in \d+\.\d\ds\n\n$")

    def test_a_write_error_still_ends_the_run(self):
        with open("/dev/full", "wb") as full:
            p = subprocess.run([harness.exe(FILES), "a_passes"], stdout=full,
                               stderr=subprocess.PIPE, env={"PATH": os.environ.get("PATH", "")})
        self.assertEqual(p.returncode, 101)
        self.assertIn(b"error: ", p.stderr)
        self.assertIn(b"ENOSPC", p.stderr)

    @item(7)
    def test_an_xml_output_fifo_without_a_reader_is_an_error(self):
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        r = harness.run(FILES, "a_passes", env={"XML_OUTPUT_FILE": fifo}, timeout=30)
        self.assertEqual(r.status, 101, r)
        self.assertEqual(r.stdout, b"")
        self.assertEqual(r.stderr, b"error: io error when running tests: cannot create the XML "
                                   b"output file `%s`: it is a FIFO "
                                   b"that no process has open for reading\n" % fifo.encode())

    def test_an_xml_output_fifo_with_a_reader_gets_the_report(self):
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        received = []

        def read():
            with open(fifo, "rb") as f:
                received.append(f.read())

        reader = threading.Thread(target=read)
        reader.start()
        # The reader opens the FIFO first: wait until it has.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if any(os.path.realpath(os.path.join("/proc/self/fd", fd)) == fifo
                   for fd in os.listdir("/proc/self/fd") if os.path.exists(
                       os.path.join("/proc/self/fd", fd))):
                break
            time.sleep(0.01)
        r = harness.run(FILES, "a_passes", env={"XML_OUTPUT_FILE": fifo}, timeout=30)
        reader.join(10)
        self.assertEqual(r.status, 0, r)
        self.assertEqual(check_junit(self, received[0]).find("testsuite").get("tests"), "1")


# ---------------------------------------------------------------------------
# 8. Names that are not UTF-8.

DECODED = {
    "names::stray \ufffd byte": "ok",
    "names::truncated \ufffd": "failed",
    "names::overlong \ufffd\ufffd and \ufffd\ufffd\ufffd": "failed",
    "names::expected \ufffd": "failed",
    "names::ignored": "ignored",
}


class NamesThatAreNotUtf8(unittest.TestCase):
    @item(8)
    def test_json_lines_parse_and_show_replacement_characters(self):
        r = harness.run(NAMES, *JSON_ARGS, "--test-threads", "1", env=harness.PREVIEW)
        self.assertEqual(r.status, 101, r)
        by_name = results(json_events(self, r))
        self.assertEqual({n: e["event"] for n, e in by_name.items()}, DECODED)
        self.assertEqual(by_name["names::ignored"]["message"], "not \ufffd today")
        self.assertEqual(by_name["names::expected \ufffd"]["message"],
                         "test did not panic as expected at tests/\ufffd/reliability_names.cpp:1:1")
        self.assertEqual(_TID.sub(b"' ({tid}) panicked at",
                                  by_name["names::truncated \ufffd"]["stdout"].encode()),
                         "output \ufffd of a failing test\n\nthread 'names::truncated \ufffd' "
                         "({tid}) panicked at tests/fixtures/reliability_names.cpp:0:0:\n"
                         "failed\n".encode())

    @item(8)
    def test_json_listing_parses(self):
        r = harness.run(NAMES, *JSON_ARGS, "--list", env=harness.PREVIEW)
        self.assertEqual(r.status, 0, r)
        listed = [e for e in json_events(self, r) if e.get("event") == "discovered"]
        self.assertEqual({e["name"] for e in listed}, set(DECODED))
        self.assertIn("tests/\ufffd/reliability_names.cpp", {e["source_path"] for e in listed})

    @item(8)
    def test_junit_is_valid(self):
        r = harness.run(NAMES, *JUNIT_ARGS, "--test-threads", "1", env=harness.PREVIEW)
        self.assertEqual(r.status, 101, r)
        root = check_junit(self, r.stdout)
        names = {c.get("classname") + "::" + c.get("name") for c in root.iter("testcase")}
        self.assertEqual(names, {n for n, e in DECODED.items() if e != "ignored"})
        messages = [f.get("message") for f in root.iter("failure") if f.get("message")]
        self.assertEqual(messages,
                         ["test did not panic as expected at tests/\ufffd/reliability_names.cpp:1:1"])

    def test_console_reports_keep_the_bytes(self):
        r = harness.run(NAMES, "--test-threads", "1")
        self.assertIn(b"test names::stray \xff byte ... ok\n", r.stdout)
        self.assertIn(b"    names::truncated \xe2\x82\n", r.stdout)


# ---------------------------------------------------------------------------
# 9. Out of threads.

def address_space_limit(extra_mib):
    """A preexec function that lets the process map `extra_mib` MiB beyond
    what an idle run of the fixture maps."""
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (BASE_ADDRESS_SPACE + extra_mib << 20,) * 2)
    return limit


def base_address_space():
    """The peak address space (MiB) of a run of one test, which maps one thread stack."""
    p = subprocess.Popen([harness.exe(MANY), "--test-threads", "1"], stdout=subprocess.PIPE,
                         env={"RELIABILITY_TESTS": "1", "RELIABILITY_SLEEP_MS": "300"})
    time.sleep(0.15)
    with open("/proc/%d/status" % p.pid) as f:
        peak = int(re.search(r"VmPeak:\s+(\d+) kB", f.read()).group(1))
    p.communicate()
    return peak // 1024


BASE_ADDRESS_SPACE = 0


class OutOfThreads(unittest.TestCase):
    @item(9)
    def test_finished_workers_are_reclaimed_before_a_test_runs_in_place(self):
        if sanitized(MANY):
            self.skipTest("a sanitizer reserves more address space than any limit allows")
        global BASE_ADDRESS_SPACE
        BASE_ADDRESS_SPACE = base_address_space()
        # Room for about 16 more test threads, while 200 are asked for. One
        # malloc arena: by default each new thread's first allocation may
        # reserve a 64 MiB arena, which under this limit can take the last
        # room at once, and the C library then ends the process when a
        # thread-local destructor cannot be registered (a limit of the C
        # library under `ulimit -v`, not of running out of threads).
        env = {"RELIABILITY_TESTS": "200", "RELIABILITY_SLEEP_MS": "50",
               "VORN_TEST_THREADS": "200", "VORN_PREVIEW": "1", "PATH": os.environ["PATH"],
               "GLIBC_TUNABLES": "glibc.malloc.arena_max=1"}
        p = subprocess.run([harness.exe(MANY), *JSON_ARGS, "--show-output"], env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                           preexec_fn=address_space_limit(40))
        self.assertEqual(p.returncode, 0, p.stderr)
        by_name = results(json_events(self, harness.Run(p.returncode, p.stdout, p.stderr)))
        self.assertEqual(len(by_name), 200)
        in_place = [n for n, e in by_name.items() if "in place" in e.get("stdout", "")]
        # Some ran in place (the limit bites), but only while every thread
        # was busy: most got a thread of their own.
        self.assertGreater(len(in_place), 0)
        self.assertLess(len(in_place), 40, in_place)


# ---------------------------------------------------------------------------
# 10. How much output a run keeps.

_PEAK_SCRIPT = r"""
import resource, subprocess, sys
p = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(p.returncode, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
"""


def peak_rss_mib(args, env):
    """(status, peak resident size in MiB) of one run, measured in a process
    of its own so that no other child's peak counts."""
    p = subprocess.run([sys.executable, "-c", _PEAK_SCRIPT, *args], env=env,
                       stdout=subprocess.PIPE, check=True, timeout=300)
    status, kib = p.stdout.split()
    return int(status), int(kib) / 1024


class KeptOutput(TempDir):
    MIB_PER_TEST = 1

    def env(self, tests, **more):
        env = {"RELIABILITY_TESTS": str(tests), "RELIABILITY_SLEEP_MS": "0",
               "RELIABILITY_OUTPUT_BYTES": str(self.MIB_PER_TEST << 20), "VORN_PREVIEW": "1",
               "PATH": os.environ["PATH"]}
        env.update(more)
        return env

    @item(10)
    def test_json_releases_each_output_once_written(self):
        if sanitized(MANY):
            self.skipTest("a sanitizer's allocator keeps freed memory")
        tests = 300
        status, peak = peak_rss_mib([harness.exe(MANY), *JSON_ARGS, "--show-output",
                                     "--test-threads", "1"], self.env(tests))
        self.assertEqual(status, 0)
        self.assertLess(peak, tests * self.MIB_PER_TEST / 3)

    @item(10)
    def test_junit_keeps_one_copy(self):
        if sanitized(MANY):
            self.skipTest("a sanitizer's allocator keeps freed memory")
        tests = 200
        total = tests * self.MIB_PER_TEST
        for args, more in ((JUNIT_ARGS, {}), (JUNIT_ARGS, {"XML_OUTPUT_FILE": self.path("a.xml")}),
                           ((), {"XML_OUTPUT_FILE": self.path("b.xml")})):
            with self.subTest(args=args, more=more):
                status, peak = peak_rss_mib([harness.exe(MANY), *args, "--test-threads", "1"],
                                            self.env(tests, RELIABILITY_FAIL="1", **more))
                self.assertEqual(status, 101)
                self.assertLess(peak, total * 1.5)


# ---------------------------------------------------------------------------
# 11. A failure raised while another unwinds.

class FailureWhileUnwinding(unittest.TestCase):
    @item(11)
    def test_its_report_goes_to_standard_error_before_the_abort(self):
        r = harness.run(UNWIND)
        if b"Sanitizer" in r.stderr:
            self.skipTest("a sanitizer reports the abort itself")
        self.assertEqual(r.status, -6, r)
        first = harness.fixture_position("reliability_unwind.cpp", b'VORN_FAIL("first")')
        second = harness.fixture_position("reliability_unwind.cpp", b'VORN_FAIL("second")')
        out = _TID.sub(b"' ({tid}) panicked at", r.stdout)
        err = _TID.sub(b"' ({tid}) panicked at", r.stderr)
        # The test's output, with the report of the failure that was unwinding.
        self.assertIn(b"printed before the failures\n\nthread 'unwind::fails_while_failing' "
                      b"({tid}) panicked at %s:\nfirst\n" % first, out)
        self.assertIn(b"\nthread 'unwind::fails_while_failing' ({tid}) panicked at %s:\nsecond\n"
                      % second, err)
        self.assertNotIn(b"second", out)
        self.assertNotIn(b"terminate called", err)


# ---------------------------------------------------------------------------
# 12. Output written after a test is over.

_PEAK_TO_FILE_SCRIPT = r"""
import resource, subprocess, sys
with open(sys.argv[1], "wb") as out:
    p = subprocess.run(sys.argv[2:], stdout=out, stderr=subprocess.PIPE)
print(p.returncode, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
sys.stderr.buffer.write(p.stderr)
"""


class LateOutput(TempDir):
    def test_what_threads_print_after_their_test_is_over_is_not_kept(self):
        # A thread left behind by a passing test and a test past its time
        # limit each print 512 MiB while the next test runs: nobody reads
        # that output, and the run keeps none of it.
        if sanitized(LATE_OUTPUT):
            self.skipTest("a sanitizer's allocator keeps freed memory")
        report = self.path("report.json")
        env = {"PATH": os.environ["PATH"], "VORN_PREVIEW": "1", "LATE_MIB": "512"}
        p = subprocess.run([sys.executable, "-c", _PEAK_TO_FILE_SCRIPT, report,
                            harness.exe(LATE_OUTPUT), *JSON_ARGS, "--show-output",
                            "--test-threads", "1"],
                           env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        status, kib = p.stdout.split()
        self.assertEqual(int(status), 101, p.stderr)
        self.assertLess(int(kib) / 1024, 256)
        self.assertEqual(p.stderr, b"error: test `late_output::b_prints_past_its_time` was still "
                                   b"running when the run ended; its thread was abandoned\n")
        with open(report, "rb") as f:
            r = harness.Run(int(status), f.read(), b"")
        by_name = results(json_events(self, r))
        self.assertEqual(by_name["late_output::a_leaves_a_printer_behind"]["stdout"],
                         "the test's own line\n")
        self.assertEqual(by_name["late_output::b_prints_past_its_time"]["stdout"],
                         "printed in time\n")
        self.assertEqual(by_name["late_output::b_prints_past_its_time"]["message"],
                         "test exceeded its time limit of 1 s")
        self.assertNotIn("stdout", by_name["late_output::c_waits_for_the_printers"])
        self.assertEqual(by_name["late_output::c_waits_for_the_printers"]["event"], "ok")


# ---------------------------------------------------------------------------
# 13. A test that sets the process's locale.

class LocaleOfATest(TempDir):
    def comma_locale(self):
        """The variables that let the fixture set a locale whose decimal
        separator is a comma, made here; none when it cannot be made."""
        locales = self.path("locales")
        os.makedirs(locales)
        try:
            p = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8",
                                os.path.join(locales, "de_DE.UTF-8")],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        except (OSError, subprocess.TimeoutExpired):
            return None
        if not os.path.isdir(os.path.join(locales, "de_DE.UTF-8")):
            return None
        return {"LOCPATH": locales, "RELIABILITY_LOCALE": "de_DE.UTF-8"}

    def test_times_keep_their_decimal_point(self):
        env = self.comma_locale()
        if env is None:
            self.skipTest("no locale with a decimal comma can be made here (localedef, de_DE)")
        log = self.path("log.txt")
        r = harness.run(LOCALE, "--bench", "--test", "--test-threads", "1", "-Z",
                        "unstable-options", "--report-time", "--logfile", log,
                        env=dict(harness.PREVIEW, **env))
        self.assertEqual(r.status, 0, r)
        bench = rb" +\d{1,3}(,\d{3})*\.\d\d ns/iter \(\+/- \d{1,3}(,\d{3})*\.\d\d\)"
        self.assertRegex(r.stdout, b"^" + re.escape(
            b"\nrunning 3 tests\n"
            b"test locale::a_sets_the_locale ... ok ") + rb"<\d+\.\d{3}s>\n" + re.escape(
            b"test locale::b_takes_a_moment ... ok ") + rb"<\d+\.\d{3}s>\n" + re.escape(
            b"test locale::c_measured ... bench:") + bench + re.escape(
            b"\n\ntest result: ok. 2 passed; 0 failed; 0 ignored; 1 measured; 0 filtered out; "
            b"finished in ") + rb"\d+\.\d\ds\n\n$")
        with open(log, "rb") as f:
            self.assertRegex(f.read(), b"^" + re.escape(
                b"ok locale::a_sets_the_locale ") + rb"<\d+\.\d{3}s>\n" + re.escape(
                b"ok locale::b_takes_a_moment ") + rb"<\d+\.\d{3}s>\n" + bench + re.escape(
                b" locale::c_measured\n") + b"$")


if __name__ == "__main__":
    harness.main()
