"""Context on failures as users see it: the lines VORN_CONTEXT adds to the
reports of the failures raised in its scope, on its thread only, and what
expected-failure matching, JSON and JUnit see of them
(fixture_context_messages)."""

import json
import re

import harness
from harness import run, PREVIEW

FIXTURE = "fixture_context_messages"


def where(needle):
    return harness.fixture_position("context_messages.cpp", needle)


def full(name):
    return b"context_messages::" + name


def report(name, needle, message, thread=None):
    return harness.panic(thread or full(name), where(needle), message)


# Test name -> its whole captured output.
OUTPUTS = {
    b"nested_scopes":
        report(b"nested_scopes", b"VORN_ASSERT_LT(row, 1)",
               b"assertion `left < right` failed\n  left: 1\n right: 1\n"
               b"context: file prices.csv\ncontext: row 1 (row-1)\ncontext: column 4"),
    b"check_then_continue":
        report(b"check_then_continue", b"VORN_CHECK_EQ(1, 2)",
               b"check `left == right` failed\n  left: 1\n right: 2\ncontext: outer\ncontext: inner 1")
        + b"after the inner scope\n"
        + report(b"check_then_continue", b'VORN_CHECK(false, "outer only")',
                 b"check failed: false: outer only\ncontext: outer"),
    b"scope_ended_before_the_failure":
        report(b"scope_ended_before_the_failure", b"VORN_FAIL(", b"no context left"),
    b"thread_the_test_started":
        report(None, b'VORN_CHECK(false, "on the worker")', b"check failed: false: on the worker",
               thread=b"<unnamed>")
        + report(None, b"VORN_CHECK_EQ(3, 4)",
                 b"check `left == right` failed\n  left: 3\n right: 4\ncontext: the worker's own",
                 thread=b"<unnamed>")
        + report(b"thread_the_test_started", b'VORN_CHECK(false, "back on',
                 b"check failed: false: back on the test's thread\ncontext: on the test's thread"),
    b"helper_called_within_scope":
        report(b"helper_called_within_scope", b"VORN_ASSERT_EQ(value % 2",
               b"assertion `left == right` failed: 7 is odd\n  left: 1\n right: 0\ncontext: values[2]"),
    b"every_kind_of_failure":
        report(b"every_kind_of_failure", b"VORN_CHECK_NEAR(",
               b"check `|left - right| <= tolerance` failed\n      left: 1\n     right: 1.5\n"
               b"      diff: 0.5\n tolerance: 0.1\ncontext: kind")
        + report(b"every_kind_of_failure", b"VORN_CHECK_THROWS(",
                 b"check failed: static_cast<void>(0) throws int\nthrown: nothing\ncontext: kind")
        + report(b"every_kind_of_failure", b"VORN_CHECKED_ADD(",
                 b"attempt to add with overflow\ncontext: kind"),
    b"context_whose_printer_fails":
        report(b"context_whose_printer_fails", b"VORN_ASSERT_GE(reading.value",
               b"assertion `left >= right` failed: a printer that asserts\n  left: -1\n right: 0"),
    b"context_whose_printer_throws":
        report(b"context_whose_printer_throws", b'VORN_CHECK(false, "a check")',
               b"check failed: false: a check")
        + report(b"context_whose_printer_throws", b'VORN_ASSERT(false, "an assertion")',
                 b"assertion failed: false: an assertion"),
}

NOT_SEEN = (b"note: panic did not contain expected string\n"
            b'      panic message: "check failed: false\\ncontext: key port"\n'
            b' expected substring: "key host"')

VERDICTS = {name: b"FAILED" for name in OUTPUTS}
VERDICTS.update({
    b"expected_failure_sees_the_context": b"ok",
    b"expected_failure_names_the_context": b"FAILED",
    b"contexts_that_hold": b"ok",
})


class Context(harness.unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.report, cls.stdout, cls.sections = harness.failure_report(FIXTURE)

    def test_verdicts(self):
        self.assertEqual(self.report.status, 101, self.report)
        self.assertEqual(self.report.stderr, b"")
        self.assertEqual(harness.verdicts(self.stdout), {full(k): v for k, v in VERDICTS.items()})

    def test_each_failure_lists_the_contexts_in_force_on_its_thread(self):
        for name, output in OUTPUTS.items():
            with self.subTest(name=name.decode()):
                self.assertEqual(self.sections[full(name)], output)

    def test_expected_failure_matching_sees_the_context(self):
        got = self.sections[full(b"expected_failure_names_the_context")]
        self.assertEqual(got, report(b"expected_failure_names_the_context", b"VORN_CHECK(false);",
                                     b"check failed: false\ncontext: key port") + NOT_SEEN)

    def test_json_and_junit_carry_the_context(self):
        names = ["context_messages::nested_scopes", "context_messages::expected_failure_names_the_context"]
        r = run(FIXTURE, "--exact", *names, "--test-threads=1", "-Z", "unstable-options",
                "--format=json", env=PREVIEW)
        self.assertEqual(r.status, 101, r)
        results = {line["name"]: line for line in map(json.loads, r.out.splitlines())
                   if line["type"] == "test" and line["event"] != "started"}
        self.assertEqual(harness.normalise(results[names[0]]["stdout"].encode()).replace(harness.NOTE, b""),
                         OUTPUTS[b"nested_scopes"])
        self.assertEqual(results[names[1]]["message"].encode(), NOT_SEEN[len(b"note: "):])

        r = run(FIXTURE, "--exact", names[0], "-Z", "unstable-options", "--format=junit", env=PREVIEW)
        self.assertEqual(r.status, 101, r)
        out = re.search(rb"<system-out>(.*)</system-out>", r.stdout).group(1)
        self.assertIn(b"<![CDATA[ right: 1]]>&#xA;<![CDATA[context: file prices.csv]]>&#xA;"
                      b"<![CDATA[context: row 1 (row-1)]]>&#xA;<![CDATA[context: column 4]]>&#xA;", out)


class SharedWithScopedTrace(harness.unittest.TestCase):
    def test_a_trace_and_a_context_show_in_each_others_failures(self):
        r = run("fixture_gtest_shared_context")
        self.assertEqual(r.status, 101, r)
        out = harness.normalise(r.stdout).replace(harness.NOTE, b"")
        line = lambda needle: harness.fixture_position("gtest/shared_context.cpp", needle).split(b":")[1]
        trace, context = line(b"SCOPED_TRACE("), line(b"VORN_CONTEXT(")
        self.assertIn(b"Expected equality of these values:\n  1\n  0\nGoogle Test trace:\n"
                      b"tests/fixtures/gtest/shared_context.cpp:%s: a context 1\n"
                      b"tests/fixtures/gtest/shared_context.cpp:%s: a trace\n" % (context, trace), out)
        self.assertIn(harness.panic(b"Shared::Context",
                                    harness.fixture_position("gtest/shared_context.cpp", b"VORN_CHECK("),
                                    b"check failed: false\ncontext: a trace\ncontext: a context 1"), out)

    def test_a_failure_whose_context_cannot_be_written_still_fails_its_test(self):
        r = run("fixture_gtest_shared_context", "--exact", "Shared::ContextWhosePrinterThrows")
        self.assertEqual(r.status, 101, r)
        self.assertEqual(harness.verdicts(r.stdout), {b"Shared::ContextWhosePrinterThrows": b"FAILED"})
        out = harness.normalise(r.stdout).replace(harness.NOTE, b"")
        self.assertIn(b"Expected equality of these values:\n  2\n  0\n\n", out)


if __name__ == "__main__":
    harness.main()
