"""Assertions and checks about texts in texts as users see them: the message
and location of each macro's failure with every kind of operand, a null
pointer, the empty part, NULs inside a std::string, a message, checks that
let the body go on, and the forms that hold (fixture_text_messages)."""

import harness

FIXTURE = "fixture_text_messages"


def where(needle):
    return harness.fixture_position("text_messages.cpp", needle)


def full(name):
    return b"text_messages::" + name


def relation(word, relation_name, left, right, message=b""):
    return b"%s `left %s right` failed%s\n  left: %s\n right: %s" % (
        word, relation_name, message, left, right)


# Test name, the text the failure is located at, the message.
MESSAGES = [
    (b"contains_fails", b'VORN_ASSERT_CONTAINS(std::string("apple pie")',
     relation(b"assertion", b"contains", b'"apple pie"', b'"cherry"')),
    (b"starts_with_fails", b"VORN_ASSERT_STARTS_WITH(text, std::string_view",
     relation(b"assertion", b"starts with", b'"apple pie"', b'"pie"')),
    (b"ends_with_fails", b"VORN_ASSERT_ENDS_WITH(std::string_view",
     relation(b"assertion", b"ends with", b'"apple pie"', b'"apple"')),
    (b"own_text_type_fails", b"VORN_ASSERT_CONTAINS(Name",
     relation(b"assertion", b"contains", b'"Ada Lovelace"', b'"Babbage"')),
    (b"with_a_message", b'VORN_ASSERT_STARTS_WITH("key',
     relation(b"assertion", b"starts with", b'"key = value"', b'"value"',
              b": line 3 of shop.ini")),
    (b"null_text", b'VORN_ASSERT_CONTAINS(text, "")',
     relation(b"assertion", b"contains", b"nullptr", b'""')),
    (b"null_part", b'VORN_ASSERT_ENDS_WITH("apple", part)',
     relation(b"assertion", b"ends with", b'"apple"', b"nullptr")),
    (b"embedded_nul", b"VORN_ASSERT_ENDS_WITH(text, std::string",
     relation(b"assertion", b"ends with", b'"a\\0b"', b'"\\0c"')),
    (b"array_ends_at_nul", b'VORN_ASSERT_CONTAINS(text, "cd")',
     relation(b"assertion", b"contains", b'"ab"', b'"cd"')),
    (b"case_matters", b'VORN_ASSERT_CONTAINS("Apple Pie"',
     relation(b"assertion", b"contains", b'"Apple Pie"', b'"apple"')),
    (b"escapes_shown", b'VORN_ASSERT_STARTS_WITH("line',
     relation(b"assertion", b"starts with", b'"line\\tone\\n"', b'"line one"')),
]

CHECKS_GO_ON = (
    harness.panic(full(b"checks_go_on"), where(b'VORN_CHECK_CONTAINS("apple pie", "cherry")'),
                  relation(b"check", b"contains", b'"apple pie"', b'"cherry"'))
    + harness.panic(full(b"checks_go_on"), where(b'VORN_CHECK_STARTS_WITH(std::string("apple pie")'),
                    relation(b"check", b"starts with", b'"apple pie"', b'"pie"', b": second"))
    + harness.panic(full(b"checks_go_on"), where(b'VORN_CHECK_ENDS_WITH("apple pie", std::string_view'),
                    relation(b"check", b"ends with", b'"apple pie"', b'"apple"'))
    + b"after three failed checks\n")

# The failed check's report alone: its operands were made once each.
EVALUATED_ONCE = harness.panic(
    full(b"evaluated_once_on_failure"), where(b'VORN_CHECK_STARTS_WITH(counted("apple")'),
    relation(b"check", b"starts with", b'"apple"', b'"pie"'))


class Texts(harness.unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.report, cls.stdout, cls.sections = harness.failure_report(FIXTURE)

    def test_verdicts(self):
        self.assertEqual(self.report.status, 101, self.report)
        want = {full(name): b"FAILED" for name, _, _ in MESSAGES}
        want[full(b"checks_go_on")] = b"FAILED"
        want[full(b"evaluated_once_on_failure")] = b"FAILED"
        want[full(b"forms_that_hold")] = b"ok"
        self.assertEqual(harness.verdicts(self.stdout), want)

    def test_every_failure_shows_both_texts_at_the_macro(self):
        for name, needle, message in MESSAGES:
            with self.subTest(name=name.decode()):
                self.assertEqual(self.sections[full(name)],
                                 harness.panic(full(name), where(needle), message))

    def test_checks_go_on(self):
        self.assertEqual(self.sections[full(b"checks_go_on")], CHECKS_GO_ON)

    def test_each_operand_is_evaluated_once(self):
        self.assertEqual(self.sections[full(b"evaluated_once_on_failure")], EVALUATED_ONCE)


if __name__ == "__main__":
    harness.main()
