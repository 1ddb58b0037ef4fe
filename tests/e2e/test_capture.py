"""Captured output at the edges: what a test wrote right before a crash, an
abort or the end of its time is all shown, in the order written, and output
of a thread the test leaves running keeps its place among the test's own
lines."""

import json
import re
import resource
import signal

import harness
from harness import run

EDGES = "fixture_capture_edges"

# The crashes these tests cause need no core files.
resource.setrlimit(resource.RLIMIT_CORE, (0, resource.getrlimit(resource.RLIMIT_CORE)[1]))

# What the ending tests print before they end (more than a few kilobytes).
LINES = b"".join(b"line %d\n" % i for i in range(2000)) + b"and a partial line"
# Several megabytes of them.
MANY_LINES = b"".join(b"line %d\n" % i for i in range(400000)) + b"and a partial line"


def normalise(data):
    return re.sub(rb"' \(\d+\) received", rb"' ({tid}) received", data)


class EndingTests(harness.unittest.TestCase):
    def crash(self, test):
        r = run(EDGES, "--ignored", "--exact", "capture_edges::" + test)
        if b"Sanitizer" in r.stderr or b": runtime error: " in r.stderr:
            self.skipTest("a sanitizer build reports fatal signals itself")
        return r

    def test_a_crash_report_holds_every_byte_written_before_it(self):
        cases = [
            ("prints_much_then_crashes", signal.SIGSEGV, b"SIGSEGV (invalid memory reference)",
             LINES + b"\n"),
            ("prints_megabytes_then_crashes", signal.SIGSEGV, b"SIGSEGV (invalid memory reference)",
             MANY_LINES + b"\n"),
            ("prints_then_aborts", signal.SIGABRT, b"SIGABRT (process abort signal)",
             b"before the abort\nand on standard error\n"),
        ]
        for test, sig, words, output in cases:
            with self.subTest(test):
                r = self.crash(test)
                self.assertEqual(r.status, -sig, r)
                name = b"capture_edges::" + test.encode()
                self.assertEqual(normalise(r.stderr), (
                    b"\nthread '%s' ({tid}) received signal %s\n"
                    b"---- %s output so far ----\n%s---- end of output ----\n"
                    b"tests running when the signal arrived:\n    %s\n")
                    % (name, words, name, output, name))

    def test_a_test_past_its_limit_shows_every_byte_written_before(self):
        r = run(EDGES, "--ignored", "--exact", "capture_edges::prints_much_then_hangs",
                "-Z", "unstable-options", "--format", "json", env=harness.PREVIEW, timeout=30)
        self.assertEqual(r.status, 101, r)
        events = [json.loads(line) for line in r.stdout.decode("utf-8").splitlines()]
        [result] = [e for e in events if e.get("type") == "test" and e.get("event") == "failed"]
        self.assertEqual(result["name"], "capture_edges::prints_much_then_hangs")
        self.assertEqual(result["message"], "test exceeded its time limit of 1 s")
        self.assertEqual(result["stdout"], LINES.decode())


class DetachedThreads(harness.unittest.TestCase):
    def test_a_detached_thread_keeps_its_place_among_the_test_lines(self):
        r = run(EDGES, "--show-output", "--test-threads", "1")
        self.assertEqual(r.status, 0, r)
        self.assertEqual(r.stderr, b"")
        self.assertIn(b"---- capture_edges::a_detached_thread_prints_between_two_lines stdout ----\n"
                      b"1 the test, before\n2 a detached thread\n3 the test, after\n\n", r.stdout)
        self.assertIn(b"---- capture_edges::a_detached_thread_prints_first stdout ----\n"
                      b"1 a detached thread, before the test\n" +
                      b"".join(b"line %d\n" % i for i in range(1000)) + b"\n", r.stdout)


if __name__ == "__main__":
    harness.main()
