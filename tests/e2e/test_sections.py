"""Sections as users see them: the passes a body with VORN_SECTIONs takes
and what each prints, the lines that name the sections of a failure, the
outcome of a test whose passes fail or skip, and the errors of misuse
(fixture_sections)."""

import json
import re

import harness
from harness import run, PREVIEW

FIXTURE = "fixture_sections"


def where(needle):
    return harness.fixture_position("sections.cpp", needle)


def full(name):
    return b"sections::" + name


def report(name, needle, message):
    return harness.panic(full(name), where(needle), message)


def lines(*texts):
    return b"".join(t + b"\n" for t in texts)


RULES = b": a test body must reach the same sections on every pass"
IN_A_BENCHMARK = (b"VORN_SECTION in a benchmark's body (a benchmark has no sections: measure each "
                  b"case in a benchmark of its own): case")

# Test name -> its whole captured output.
OUTPUTS = {
    b"nested_passes_run_each_leaf":
        lines(b"top", b" A", b"  A1", b" A between", b" A end", b" between", b" end",
              b"top", b" A", b" A between", b"  A2", b" A end", b" between", b" end",
              b"top", b" between", b" B")
        + report(b"nested_passes_run_each_leaf", b"VORN_CHECK_EQ(1, 2)",
                 b"check `left == right` failed\n  left: 1\n right: 2\nsection: B")
        + lines(b" end"),
    b"loop_iterations_are_branches":
        lines(b"row 0", b"row 1")
        + report(b"loop_iterations_are_branches", b"VORN_CHECK_NE(i, 1)",
                 b"check `left != right` failed\n  left: 1\n right: 1\nsection: row 1")
        + lines(b"row 2"),
    b"same_name_again_in_one_pass":
        lines(b"same, iteration 0", b"same, iteration 1", b"helper, call 1", b"helper, call 2")
        + report(b"same_name_again_in_one_pass", b"VORN_CHECK_EQ(call, 1)",
                 b"check `left == right` failed\n  left: 2\n right: 1\nsection: helper #2"),
    b"assertion_in_one_leaf_lets_the_others_run":
        lines(b"a")
        + report(b"assertion_in_one_leaf_lets_the_others_run", b"VORN_ASSERT_EQ(1, 2)",
                 b"assertion `left == right` failed\n  left: 1\n right: 2\nsection: a")
        + lines(b"b", b"c1")
        + report(b"assertion_in_one_leaf_lets_the_others_run", b'VORN_ASSERT(false, "in c1")',
                 b"assertion failed: false: in c1\nsection: c\nsection: c1")
        + lines(b"c2"),
    b"exception_in_a_section":
        report(b"exception_in_a_section", b"exception_in_a_section)",
               b"uncaught exception of type `std::runtime_error`: boom\nsection: a\nsection: a1")
        + lines(b"b"),
    b"failure_after_the_sections":
        report(b"failure_after_the_sections", b"VORN_CHECK_EQ(values.size()",
               b"check `left == right` failed\n  left: 3\n right: 1\nafter section: push / twice")
        + report(b"failure_after_the_sections", b"VORN_CHECK_EQ(values.size()",
                 b"check `left == right` failed\n  left: 0\n right: 1\nafter section: clear"),
    b"contexts_and_sections_interleave":
        report(b"contexts_and_sections_interleave", b"VORN_CHECK(false);",
               b"check failed: false\ncontext: outer\nsection: s\ncontext: item 7\nsection: inner"),
    b"Counter::fresh_fixture_each_pass":
        lines(b"set-up", b"tear-down, count 1", b"set-up")
        + report(b"Counter::fresh_fixture_each_pass", b'VORN_FAIL("count',
                 b"count 1\nsection: b")
        + lines(b"tear-down, count 1"),
    b"table_rows::1":
        lines(b"row: n = 2")
        + report(b"table_rows::1", b"VORN_CHECK_NE(n, 2)",
                 b"check `left != right` failed\n  left: 2\n right: 2\nsection: x")
        + lines(b"y, n = 2"),
    b"skip_after_a_failed_leaf":
        report(b"skip_after_a_failed_leaf", b'VORN_CHECK(false, "in a")',
               b"check failed: false: in a\nsection: a"),
    b"pass_failing_before_its_aim":
        report(b"pass_failing_before_its_aim", b"VORN_ASSERT_NE(passes, 2)",
               b"assertion `left != right` failed\n  left: 2\n right: 2")
        + lines(b"note: sections not run, since the pass aimed at them failed before reaching them: b, c"),
    b"returned_status_in_a_pass":
        report(b"returned_status_in_a_pass", b"returned_status_in_a_pass)",
               b"the test returned a termination value with a non-zero status code (3) which "
               b"indicates a failure\nafter section: b"),
    b"section_gone_on_a_later_pass":
        report(b"section_gone_on_a_later_pass", b'VORN_SECTION("gone")',
               b'VORN_SECTION "gone" was not reached on pass 2 (pass 1 found it)' + RULES),
    b"section_new_on_a_later_pass":
        report(b"section_new_on_a_later_pass", b'VORN_SECTION("pass {}"',
               b'VORN_SECTION "pass 2" was first reached on pass 2, in a block that pass 1 ran to '
               b"its end without it" + RULES),
    b"section_on_another_thread":
        harness.panic(b"<unnamed>", where(b'VORN_SECTION("on a thread")'),
                      b"VORN_SECTION outside the thread that runs a test's body: on a thread"),
    b"benchmark_with_a_section":
        report(b"benchmark_with_a_section", b'VORN_SECTION("case")', IN_A_BENCHMARK),
}

NOT_SEEN = (b"note: panic did not contain expected string\n"
            b'      panic message: "check failed: false: in second\\nsection: second"\n'
            b' expected substring: "section: first"')

VERDICTS = {name: b"FAILED" for name in OUTPUTS}
VERDICTS.update({
    b"expected_failure_names_the_section": b"ok",
    b"expected_failure_other_section": b"FAILED",
    b"first_failure_is_the_tests": b"ok",
    b"empty_sections_and_no_leaves": b"ok",
    b"skip_in_one_leaf": b"ignored, no gpu",
    b"time_limit_counts_every_pass": b"ignored, runs for a second",
    b"table_rows::0": b"ok",
    b"typed::int": b"ok",
    b"typed::long": b"ok",
})


class Sections(harness.unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.report, cls.stdout, cls.sections = harness.failure_report(FIXTURE)

    def test_verdicts(self):
        self.assertEqual(self.report.status, 101, self.report)
        self.assertEqual(self.report.stderr, b"")
        self.assertEqual(harness.verdicts(self.stdout), {full(k): v for k, v in VERDICTS.items()})

    def test_each_pass_and_the_sections_of_each_failure(self):
        for name, output in OUTPUTS.items():
            with self.subTest(name=name.decode()):
                self.assertEqual(self.sections[full(name)], output)

    def test_expected_failure_matching_sees_the_sections(self):
        got = self.sections[full(b"expected_failure_other_section")]
        self.assertEqual(got, report(b"expected_failure_other_section", b'VORN_CHECK(false, "in second")',
                                     b"check failed: false: in second\nsection: second") + NOT_SEEN)

    def test_a_skipped_leaf_leaves_the_others_to_run(self):
        r = run(FIXTURE, "--exact", "sections::skip_in_one_leaf", "--show-output")
        self.assertEqual(r.status, 0, r)
        self.assertIn(b"test sections::skip_in_one_leaf ... ignored, no gpu\n", r.stdout)
        # An ignored test's output is not shown; that of the leaves run before
        # and after the skip is checked by running them with --nocapture.
        r = run(FIXTURE, "--exact", "sections::skip_in_one_leaf", "--nocapture")
        self.assertEqual(r.status, 0, r)
        self.assertIn(b"cpu\nafter\n", r.stdout)

    def test_a_time_limit_counts_the_passes_together(self):
        # Three passes of 0.45 s each, under a limit of 1 s.
        name = "sections::time_limit_counts_every_pass"
        r = run(FIXTURE, "--ignored", "--exact", name)
        self.assertEqual(r.status, 101, r)
        self.assertIn(b"test %s ... FAILED\n" % name.encode(), r.stdout)
        self.assertIn(b"note: test exceeded its time limit of 1 s\n", r.stdout)

    def test_a_measured_benchmark_has_no_sections_either(self):
        r = run(FIXTURE, "--bench", "benchmark_with_a_section")
        self.assertEqual(r.status, 101, r)
        self.assertIn(b"test sections::benchmark_with_a_section ... FAILED\n", r.stdout)
        sections = harness.failure_sections(harness.normalise(r.stdout))
        self.assertEqual(sections[full(b"benchmark_with_a_section")].replace(harness.NOTE, b""),
                         harness.panic(b"main", where(b'VORN_SECTION("case")'), IN_A_BENCHMARK))

    def test_json_and_junit_carry_the_sections(self):
        name = "sections::contexts_and_sections_interleave"
        r = run(FIXTURE, "--exact", name, "-Z", "unstable-options", "--format=json", env=PREVIEW)
        self.assertEqual(r.status, 101, r)
        results = [line for line in map(json.loads, r.out.splitlines())
                   if line["type"] == "test" and line["event"] == "failed"]
        self.assertEqual(len(results), 1, r)
        self.assertEqual(harness.normalise(results[0]["stdout"].encode()).replace(harness.NOTE, b""),
                         OUTPUTS[b"contexts_and_sections_interleave"])

        r = run(FIXTURE, "--exact", name, "-Z", "unstable-options", "--format=junit", env=PREVIEW)
        self.assertEqual(r.status, 101, r)
        out = re.search(rb"<system-out>(.*)</system-out>", r.stdout).group(1)
        self.assertIn(b"<![CDATA[context: outer]]>&#xA;<![CDATA[section: s]]>&#xA;"
                      b"<![CDATA[context: item 7]]>&#xA;<![CDATA[section: inner]]>&#xA;", out)


if __name__ == "__main__":
    harness.main()
