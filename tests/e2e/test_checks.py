"""Non-fatal checks as users see them: the message and location of every kind
of failing check, and how failed checks decide the outcome of a test, its
expected-failure match and its JSON and JUnit records (fixture_check_messages)."""

import json
import re

import harness
from harness import run, NOTE, PREVIEW

FIXTURE = "fixture_check_messages"


def where(needle):
    return harness.fixture_position("check_messages.cpp", needle)


def op(symbol, left, right, message=b""):
    head = b"check `left %s right` failed" % symbol
    if message:
        head += b": " + message
    return head + b"\n  left: " + left + b"\n right: " + right


def full(name):
    return b"check_messages::" + name


# Test name, the text the check is located at, the message.
MESSAGES = [
    (b"eq_integers", b"VORN_CHECK_EQ(2 + 2, 5)", op(b"==", b"4", b"5")),
    (b"ne_with_message", b"VORN_CHECK_NE(10, 10",
     op(b"!=", b"10", b"10", b"expected a change after 3 steps")),
    (b"lt_mixed_signedness", b"VORN_CHECK_LT(0u, -1)", op(b"<", b"0", b"-1")),
    (b"le_floats", b"VORN_CHECK_LE(0.1", op(b"<=", b"0.30000000000000004", b"0.3")),
    (b"gt_texts", b"VORN_CHECK_GT(", op(b">", b'"apple"', b'"banana"')),
    (b"ge_with_message", b"VORN_CHECK_GE(", op(b">=", b"-3", b"2", b"level low")),
    (b"condition", b"VORN_CHECK(queue.empty());", b"check failed: queue.empty()"),
    (b"condition_with_message", b"VORN_CHECK(queue.empty(), ", b"check failed: queue.empty(): 2 left"),
]

# Test name -> the captured output of tests with more than one report (each
# report's thread is the test's own unless named).
OUTPUTS = {
    b"the_body_goes_on":
        harness.panic(full(b"the_body_goes_on"), where(b'VORN_CHECK_EQ(1, 2, "first")'),
                      op(b"==", b"1", b"2", b"first"))
        + b"between the checks\n"
        + harness.panic(full(b"the_body_goes_on"), where(b'VORN_CHECK(1 > 2'),
                        b"check failed: 1 > 2: second\n  left: 1\n right: 2")
        + b"at the end\n",
    b"check_then_assertion":
        harness.panic(full(b"check_then_assertion"), where(b'VORN_CHECK_EQ(1, 2, "the check")'),
                      op(b"==", b"1", b"2", b"the check"))
        + harness.panic(full(b"check_then_assertion"), where(b"VORN_ASSERT_EQ(3, 4"),
                        b"assertion `left == right` failed: the assertion\n  left: 3\n right: 4"),
    b"returns_success_after_a_failed_check":
        harness.panic(full(b"returns_success_after_a_failed_check"),
                      where(b'VORN_CHECK(false, "failed before'),
                      b"check failed: false: failed before returning"),
    b"CheckedOnTearDown::check_in_tear_down":
        b"the body passes\n"
        + harness.panic(full(b"CheckedOnTearDown::check_in_tear_down"),
                        where(b'VORN_CHECK(closed, "left open")'),
                        b"check failed: closed: left open"),
    b"check_on_a_started_thread":
        harness.panic(b"<unnamed>", where(b"VORN_CHECK_EQ(6 * 7"),
                      op(b"==", b"42", b"41", b"on a thread"))
        + harness.panic(b"<unnamed>", where(b'VORN_CHECK(false, "on a thread of'),
                        b"check failed: false: on a thread of a thread")
        + b"the test's own thread goes on\n",
}

NOT_SEEN = (b"note: panic did not contain expected string\n"
            b'      panic message: "check failed: false: first"\n'
            b' expected substring: "second"')

# Every test's verdict in the pretty report.
VERDICTS = {name: b"FAILED" for name, _, _ in MESSAGES}
VERDICTS.update({name: b"FAILED" for name in OUTPUTS})
VERDICTS.update({
    b"checks_that_hold": b"ok",
    b"expected_failure_matches_the_first_check": b"ok",
    b"expected_failure_does_not_see_later_checks": b"FAILED",
    b"any_failure_is_a_failed_check": b"ok",
    b"first_check_before_an_assertion": b"ok",
})


class Checks(harness.unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.report, cls.stdout, cls.sections = harness.failure_report(FIXTURE)

    def test_verdicts_and_tally(self):
        self.assertEqual(self.report.status, 101, self.report)
        self.assertEqual(self.report.stderr, b"")
        self.assertEqual(harness.verdicts(self.stdout), {full(k): v for k, v in VERDICTS.items()})
        failed = sum(v == b"FAILED" for v in VERDICTS.values())
        self.assertIn(b"test result: FAILED. %d passed; %d failed; 0 ignored;"
                      % (len(VERDICTS) - failed, failed), self.stdout)

    def test_every_kind_of_check_reports_its_message_at_the_check(self):
        for name, needle, message in MESSAGES:
            with self.subTest(name=name.decode()):
                self.assertEqual(self.sections[full(name)],
                                 harness.panic(full(name), where(needle), message))

    def test_the_body_goes_on_and_every_failed_check_is_reported(self):
        for name, output in OUTPUTS.items():
            with self.subTest(name=name.decode()):
                self.assertEqual(self.sections[full(name)], output)

    def test_an_expected_failure_is_matched_against_the_first_failed_check(self):
        got = self.sections[full(b"expected_failure_does_not_see_later_checks")]
        self.assertTrue(got.endswith(NOT_SEEN), got)

    def test_a_check_on_a_started_thread_counts_without_capture_too(self):
        r = run(FIXTURE, "--exact", "check_messages::check_on_a_started_thread", "--nocapture")
        self.assertEqual(r.status, 101, r)
        self.assertIn(b"test check_messages::check_on_a_started_thread ... FAILED\n", r.stdout)
        self.assertIn(b"check failed: false: on a thread of a thread\n", r.stderr)

    def test_a_failure_after_its_test_has_ended_is_reported_on_standard_error(self):
        # The worker the first test left running fails while the second one
        # waits for it: no test is its own any more, so none fails, but the
        # reports are not lost with the first test's closed capture.
        late = lambda needle: harness.fixture_position("check_late.cpp", needle)
        expected = (harness.panic(b"<unnamed>", late(b"VORN_CHECK_EQ(1, 2"),
                                  op(b"==", b"1", b"2", b"a late check")) + NOTE
                    + harness.panic(b"<unnamed>", late(b"VORN_FAIL("), b"a late failure"))
        for capture in ([], ["--nocapture"]):
            with self.subTest(capture=capture):
                r = run("fixture_check_late", "--test-threads=1", *capture)
                self.assertEqual(r.status, 0, r)
                self.assertIn(b"test result: ok. 2 passed; 0 failed;", r.stdout)
                self.assertEqual(harness.normalise(r.stderr), expected)

    def test_json_and_junit_records(self):
        names = ["check_messages::the_body_goes_on",
                 "check_messages::expected_failure_does_not_see_later_checks",
                 "check_messages::expected_failure_matches_the_first_check"]
        r = run(FIXTURE, "--exact", *names, "--test-threads=1", "-Z", "unstable-options",
                "--format=json", env=PREVIEW)
        self.assertEqual(r.status, 101, r)
        lines = [json.loads(line) for line in r.out.splitlines()]
        results = {line["name"]: line for line in lines
                   if line["type"] == "test" and line["event"] != "started"}
        body = results[names[0]]
        self.assertEqual(body["event"], "failed")
        self.assertEqual(harness.normalise(body["stdout"].encode()).replace(NOTE, b""),
                         OUTPUTS[b"the_body_goes_on"])
        self.assertEqual(results[names[1]]["event"], "failed")
        self.assertEqual(results[names[1]]["message"].encode(), NOT_SEEN[len(b"note: "):])
        self.assertEqual(results[names[2]], {"type": "test", "name": names[2], "event": "ok"})

        r = run(FIXTURE, "--exact", *names, "--test-threads=1", "-Z", "unstable-options",
                "--format=junit", env=PREVIEW)
        self.assertEqual(r.status, 101, r)
        cases = re.findall(rb'<testcase classname="check_messages" name="(\w+)" time="[0-9.]+"'
                           rb'(/>|><failure (?:message="[^"]*" )?type="assert"/>)', r.stdout)
        self.assertEqual(cases, [
            (b"expected_failure_does_not_see_later_checks",
             b'><failure message="panic did not contain expected string&#xA;      panic message:'
             b' &quot;check failed: false: first&quot;&#xA; expected substring: &quot;second&quot;"'
             b' type="assert"/>'),
            (b"expected_failure_matches_the_first_check", b"/>"),
            (b"the_body_goes_on", b'><failure type="assert"/>'),
        ])


if __name__ == "__main__":
    harness.main()
