"""Assertions and checks about exceptions as users see them: the message and
location of every kind of failure, the forms that hold, and a raised failure
inside the expression, which is never taken for a thrown exception
(fixture_throws_messages)."""

import harness

FIXTURE = "fixture_throws_messages"
PARSE_ERROR = b"`throws_messages::(anonymous namespace)::ParseError`: unexpected end of input"
NO_TEXT = b"`throws_messages::(anonymous namespace)::NoText`"


def where(needle):
    return harness.fixture_position("throws_messages.cpp", needle)


def full(name):
    return b"throws_messages::" + name


# Test name, the text the failure is located at, the message.
MESSAGES = [
    (b"throws_but_nothing_thrown", b'VORN_ASSERT_THROWS(parse("x")',
     b'assertion failed: parse("x") throws ParseError\nthrown: nothing'),
    (b"throws_another_type", b"VORN_ASSERT_THROWS(element(7)",
     b"assertion failed: element(7) throws std::invalid_argument\n"
     b"thrown: `std::out_of_range`: index 7 past the end"),
    (b"throws_a_non_standard_exception", b"VORN_ASSERT_THROWS(throw_int()",
     b"assertion failed: throw_int() throws std::exception: code 7\nthrown: `int`"),
    (b"throws_with_other_text", b'VORN_ASSERT_THROWS_WITH(parse(""), "unknown',
     b'assertion failed: parse("") throws with "unknown key"\nthrown: ' + PARSE_ERROR),
    (b"throws_with_a_non_standard_exception", b"VORN_ASSERT_THROWS_WITH(throw_int()",
     b'assertion failed: throw_int() throws with "42"\nthrown: `int`'),
    (b"throws_with_but_nothing_thrown", b"VORN_ASSERT_THROWS_WITH(nothing()",
     b'assertion failed: nothing() throws with "anything": step 2\nthrown: nothing'),
    (b"no_throw_but_thrown", b'VORN_ASSERT_NO_THROW(parse(""))',
     b'assertion failed: parse("") throws nothing\nthrown: ' + PARSE_ERROR),
    (b"no_throw_non_standard", b"VORN_ASSERT_NO_THROW(throw_int()",
     b"assertion failed: throw_int() throws nothing: while parsing\nthrown: `int`"),
    (b"throws_with_an_exception_without_text", b"VORN_ASSERT_THROWS_WITH(throw_without_text()",
     b'assertion failed: throw_without_text() throws with "text"\nthrown: ' + NO_TEXT),
    (b"uncaught_exception_without_text", b"uncaught_exception_without_text",
     b"uncaught exception of type " + NO_TEXT),
]

INNER = harness.panic(b"%s", where(b"VORN_ASSERT_EQ(1, 2"),
                      b"assertion `left == right` failed: inside the expression\n  left: 1\n right: 2")

OUTPUTS = {
    b"checks_go_on":
        harness.panic(full(b"checks_go_on"), where(b"VORN_CHECK_THROWS(nothing()"),
                      b"check failed: nothing() throws ParseError\nthrown: nothing")
        + harness.panic(full(b"checks_go_on"), where(b'VORN_CHECK_THROWS_WITH(parse(""), "no'),
                        b'check failed: parse("") throws with "no such text"\nthrown: ' + PARSE_ERROR)
        + harness.panic(full(b"checks_go_on"), where(b'VORN_CHECK_NO_THROW(parse(""), "third")'),
                        b'check failed: parse("") throws nothing: third\nthrown: ' + PARSE_ERROR)
        + b"after three failed checks\n",
    # The inner assertion's report alone: the macro around it reports nothing.
    b"failure_inside_no_throw": INNER % full(b"failure_inside_no_throw"),
    b"failure_inside_check_throws_with": INNER % full(b"failure_inside_check_throws_with"),
}


class Throws(harness.unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.report, cls.stdout, cls.sections = harness.failure_report(FIXTURE)

    def test_verdicts(self):
        self.assertEqual(self.report.status, 101, self.report)
        want = {full(name): b"FAILED" for name, _, _ in MESSAGES}
        want.update({full(name): b"FAILED" for name in OUTPUTS})
        want[full(b"forms_that_hold")] = b"ok"
        # The raised failure inside the expression is what the test expected.
        want[full(b"failure_inside_expected_failure")] = b"ok"
        self.assertEqual(harness.verdicts(self.stdout), want)

    def test_every_kind_of_failure_names_what_was_thrown(self):
        for name, needle, message in MESSAGES:
            with self.subTest(name=name.decode()):
                self.assertEqual(self.sections[full(name)],
                                 harness.panic(full(name), where(needle), message))

    def test_checks_go_on_and_raised_failures_pass_through(self):
        for name, output in OUTPUTS.items():
            with self.subTest(name=name.decode()):
                self.assertEqual(self.sections[full(name)], output)


if __name__ == "__main__":
    harness.main()
