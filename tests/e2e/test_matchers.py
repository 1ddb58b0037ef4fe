"""VORN_ASSERT_THAT and VORN_CHECK_THAT as users see them: the message and
location of each failure (the value and the matcher as written, the value,
what was expected and why it is no match), a message, matchers of the
user's own, a printer that throws, checks that go on, and the forms that
hold (fixture_matcher_messages)."""

import harness

FIXTURE = "fixture_matcher_messages"


def where(needle):
    return harness.fixture_position("matcher_messages.cpp", needle)


def full(name):
    return b"matcher_messages::" + name


def failed(first, value, expected, why=None):
    text = b"%s\n    value: %s\n expected: %s" % (first, value, expected)
    return text + (b"\n      but: %s" % why if why is not None else b"")


# Test name, the text the failure is located at, the message.
MESSAGES = [
    (b"plain_value", b"VORN_ASSERT_THAT(answer, 42)",
     failed(b"assertion failed: answer matches 42", b"41", b"is equal to 42")),
    (b"relation", b"VORN_ASSERT_THAT(sizes.size()",
     failed(b"assertion failed: sizes.size() matches vorn::ge(3)", b"2",
            b"is greater than or equal to 3")),
    (b"integers_by_value", b"VORN_ASSERT_THAT(-1",
     failed(b"assertion failed: -1 matches vorn::gt(0u)", b"-1", b"is greater than 0")),
    (b"text_by_contents", b"VORN_ASSERT_THAT(name",
     failed(b'assertion failed: name matches "Babbage"', b'"Ada"', b'is equal to "Babbage"')),
    (b"with_a_message", b"VORN_ASSERT_THAT(7, vorn::lt(5)",
     failed(b"assertion failed: 7 matches vorn::lt(5): row 3 of prices.csv", b"7",
            b"is less than 5")),
    (b"own_matcher_explains", b"VORN_ASSERT_THAT(7, IsEven",
     failed(b"assertion failed: 7 matches IsEven{}", b"7", b"is even", b"the remainder is 1")),
    (b"named_matcher", b"VORN_ASSERT_THAT(-4",
     failed(b"assertion failed: -4 matches is_positive()", b"-4", b"is positive")),
    (b"predicate", b"VORN_ASSERT_THAT(10",
     failed(b'assertion failed: 10 matches vorn::predicate("is a single digit", [](int v) '
            b'{ return v < 10; })', b"10", b"is a single digit")),
    (b"element_differs", b"VORN_ASSERT_THAT(v, vorn::elements_are(1, vorn::gt",
     failed(b"assertion failed: v matches vorn::elements_are(1, vorn::gt(4), 3)", b"[1, 2, 3]",
            b"has 3 elements where element #0 is equal to 1, element #1 is greater than 4 and "
            b"element #2 is equal to 3", b"element #1 is 2")),
    (b"element_count_differs", b"VORN_ASSERT_THAT(v, vorn::elements_are(1, 2))",
     failed(b"assertion failed: v matches vorn::elements_are(1, 2)", b"[1, 2, 3]",
            b"has 2 elements where element #0 is equal to 1 and element #1 is equal to 2",
            b"it has 3 elements")),
    (b"nested_elements", b"VORN_ASSERT_THAT(v, vorn::elements_are(vorn::elements_are",
     failed(b"assertion failed: v matches vorn::elements_are(vorn::elements_are(1, 2), vorn::size_is(2))",
            b"[[1, 2], [3]]",
            b"has 2 elements where element #0 (has 2 elements where element #0 is equal to 1 and "
            b"element #1 is equal to 2) and element #1 has a size that is equal to 2",
            b"element #1 is [3] (it has 1 element)")),
    (b"unordered_unpaired", b"VORN_ASSERT_THAT(v, vorn::unordered",
     failed(b"assertion failed: v matches vorn::unordered_elements_are(3, 2, 5)", b"[1, 2, 3]",
            b"has 3 elements that pair off, in any order, with: is equal to 3, is equal to 2 and "
            b"is equal to 5",
            b"no element is paired with #2 (is equal to 5); element #0 (1) is paired with none")),
    (b"each_fails", b"VORN_ASSERT_THAT(names",
     failed(b'assertion failed: names matches vorn::each(vorn::matches_regex("[a-z]+"))',
            b'["ada", "bob", "Eve"]',
            b'has only elements such that each matches the regular expression "[a-z]+"',
            b'element #2 is "Eve"')),
    (b"contains_pair", b"VORN_ASSERT_THAT(stock",
     failed(b'assertion failed: stock matches vorn::contains(vorn::pair("pen", vorn::ge(2)))',
            b'{"pen": 1}',
            b'has an element that is a pair whose first is equal to "pen" and whose second is '
            b'greater than or equal to 2')),
    (b"all_of_fails", b"VORN_ASSERT_THAT(5, vorn::all_of",
     failed(b"assertion failed: 5 matches vorn::all_of(vorn::gt(1), vorn::lt(4))", b"5",
            b"is greater than 1 and is less than 4", b"it is greater than or equal to 4")),
    (b"any_of_fails", b'VORN_ASSERT_THAT(std::string("pear")',
     failed(b'assertion failed: std::string("pear") matches vorn::any_of(vorn::starts_with("app"), '
            b'vorn::not_(vorn::contains_text("ea")))', b'"pear"',
            b'starts with "app" or does not contain "ea"')),
    (b"field_and_property", b"VORN_ASSERT_THAT(pen",
     failed(b'assertion failed: pen matches vorn::all_of(vorn::field("name", &Item::name, "pen"), '
            b'vorn::property(&Item::twice, 8))', b"(a value that cannot be shown)",
            b'has a field name that is equal to "pen" and has a property that is equal to 8',
            b"its property is 6")),
    (b"null_pointee", b"VORN_ASSERT_THAT(none, vorn::pointee",
     failed(b"assertion failed: none matches vorn::pointee(3)", b"nullptr",
            b"points to a value that is equal to 3", b"it is null")),
    (b"empty_optional", b"VORN_ASSERT_THAT(none, vorn::has_value",
     failed(b"assertion failed: none matches vorn::has_value(vorn::gt(0))", b"nullopt",
            b"has a value that is greater than 0", b"it has no value")),
    (b"near_relative", b"VORN_ASSERT_THAT(1.0",
     failed(b"assertion failed: 1.0 matches vorn::near_relative(1.1, 0.01)", b"1",
            b"is within 0.01 of 1.1, relative to the larger", b"it is 0.10000000000000009 away")),
    (b"not_nan", b"VORN_ASSERT_THAT(std::sqrt",
     failed(b"assertion failed: std::sqrt(2.0) matches vorn::is_nan()", b"1.4142135623730951",
            b"is NaN")),
    # The report cannot be written: the first line alone, and the test fails.
    (b"printer_throws", b"VORN_ASSERT_THAT(Loud",
     b"assertion failed: Loud{1} matches Loud{2}"),
]

CHECKS_GO_ON = (
    harness.panic(full(b"checks_go_on"), where(b"VORN_CHECK_THAT(1, vorn::ne(1))"),
                  failed(b"check failed: 1 matches vorn::ne(1)", b"1", b"is not equal to 1"))
    + harness.panic(full(b"checks_go_on"), where(b'VORN_CHECK_THAT(std::string("pie")'),
                    failed(b'check failed: std::string("pie") matches '
                           b'vorn::le(std::string("apple")): second',
                           b'"pie"', b'is less than or equal to "apple"'))
    + b"after two failed checks\n")

# A pattern that does not compile: the test fails where the matcher was made,
# then as the match fails (or, negated, for that alone).
BAD_REGEX = {
    b"bad_regex":
        harness.panic(full(b"bad_regex"), where(b'("a((")'),
                      b'the regular expression "a((" does not compile: Unmatched ( or \\(')
        + harness.panic(full(b"bad_regex"), where(b'VORN_ASSERT_THAT("x"'),
                        failed(b'assertion failed: "x" matches bad', b'"x"',
                               b'matches the regular expression "a((" (which does not compile: '
                               b'Unmatched ( or \\()')),
    b"bad_regex_negated":
        harness.panic(full(b"bad_regex_negated"), where(b'("[0-9")'),
                      b'the regular expression "[0-9" does not compile: Unmatched [, [^, [:, [., or [='),
}

EVALUATED_ONCE = harness.panic(
    full(b"evaluated_once_on_failure"), where(b"VORN_CHECK_THAT(counted(5)"),
    failed(b"check failed: counted(5) matches vorn::eq(6)", b"5", b"is equal to 6"))


class Matchers(harness.unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.report, cls.stdout, cls.sections = harness.failure_report(FIXTURE)

    def test_verdicts(self):
        self.assertEqual(self.report.status, 101, self.report)
        want = {full(name): b"FAILED" for name, _, _ in MESSAGES}
        want[full(b"checks_go_on")] = b"FAILED"
        want[full(b"evaluated_once_on_failure")] = b"FAILED"
        want[full(b"forms_that_hold")] = b"ok"
        want.update({full(name): b"FAILED" for name in BAD_REGEX})
        self.assertEqual(harness.verdicts(self.stdout), want)

    def test_every_failure_shows_value_expectation_and_why(self):
        for name, needle, message in MESSAGES:
            with self.subTest(name=name.decode()):
                self.assertEqual(self.sections[full(name)],
                                 harness.panic(full(name), where(needle), message))

    def test_a_pattern_that_does_not_compile_fails_the_test(self):
        for name, sections in BAD_REGEX.items():
            with self.subTest(name=name.decode()):
                self.assertEqual(self.sections[full(name)], sections)

    def test_checks_go_on(self):
        self.assertEqual(self.sections[full(b"checks_go_on")], CHECKS_GO_ON)

    def test_each_operand_is_evaluated_once(self):
        self.assertEqual(self.sections[full(b"evaluated_once_on_failure")], EVALUATED_ONCE)


if __name__ == "__main__":
    harness.main()
