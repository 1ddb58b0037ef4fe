"""VORN_ASSERT(cond) and VORN_CHECK(cond) as users see them: a condition that
is one comparison at its top level keeps its first line and adds both values
as the operator assertions show them; every other condition keeps its report
as written, and every condition keeps its meaning (fixture_condition_values)."""

import harness

FIXTURE = "fixture_condition_values"


def where(needle):
    return harness.fixture_position("condition_values.cpp", needle)


def full(name):
    return b"condition_values::" + name


def values(head, left, right):
    return head + b"\n  left: " + left + b"\n right: " + right


# Test name, the text the failed assertion is located at, its message.
SHOWN = [
    (b"arithmetic_on_the_left", b"VORN_ASSERT(a + 1 == 4)",
     values(b"assertion failed: a + 1 == 4", b"3", b"4")),
    (b"with_a_message", b"VORN_ASSERT(x != 3",
     values(b"assertion failed: x != 3: step 2", b"3", b"3")),
    (b"less", b"VORN_ASSERT(twice(5) < 2)", values(b"assertion failed: twice(5) < 2", b"10", b"2")),
    (b"less_equal", b"VORN_ASSERT(twice(5) <= 9)",
     values(b"assertion failed: twice(5) <= 9", b"10", b"9")),
    (b"greater", b"VORN_ASSERT(twice(1) > 2)", values(b"assertion failed: twice(1) > 2", b"2", b"2")),
    (b"greater_equal", b"VORN_ASSERT(twice(1) >= 3)",
     values(b"assertion failed: twice(1) >= 3", b"2", b"3")),
    (b"mixed_signedness_as_written", b"VORN_ASSERT(minus_one < 0u)",
     values(b"assertion failed: minus_one < 0u", b"-1", b"0")),
    (b"texts_by_content", b"VORN_ASSERT(fruit ==",
     values(b'assertion failed: fruit == "banana"', b'"apple"', b'"banana"')),
    (b"floats_round_trip", b"VORN_ASSERT(0.1 + 0.2",
     values(b"assertion failed: 0.1 + 0.2 == 0.3", b"0.30000000000000004", b"0.3")),
    (b"float_beside_double", b"VORN_ASSERT(f == d)",
     values(b"assertion failed: f == d", b"0.10000000149011612", b"0.1")),
    (b"null_pointer", b"VORN_ASSERT(none != nullptr)",
     values(b"assertion failed: none != nullptr", b"nullptr", b"nullptr")),
    (b"only_equal_gives_not_equal", b"VORN_ASSERT(OnlyEqual{1} != OnlyEqual{1})",
     values(b"assertion failed: OnlyEqual{1} != OnlyEqual{1}", b"OnlyEqual(1)", b"OnlyEqual(1)")),
    (b"reversed_equality", b"VORN_ASSERT(3 == Id{4})",
     values(b"assertion failed: 3 == Id{4}", b"3", b"Id(4)")),
    (b"rewritten_less", b"VORN_ASSERT(Version{2} < Version{1})",
     values(b"assertion failed: Version{2} < Version{1}", b"v2", b"v1")),
    (b"move_only_operands", b"VORN_ASSERT(Token(1) == Token(2))",
     values(b"assertion failed: Token(1) == Token(2)", b"Token#1", b"Token#2")),
    (b"bit_field", b"VORN_ASSERT(flags.level == 2)",
     values(b"assertion failed: flags.level == 2", b"3", b"2")),
    (b"volatile_read_once", b"VORN_ASSERT(v == 2)", values(b"assertion failed: v == 2", b"1", b"2")),
    (b"enumeration", b"VORN_ASSERT(Color::red",
     values(b"assertion failed: Color::red == Color::blue", b"red", b"blue")),
    (b"check_shows_values", b"VORN_CHECK(a + 1 == 4",
     values(b"check failed: a + 1 == 4: in a check", b"3", b"4")),
    # Evaluated once: the check saw 1, and the assertion after it holds.
    (b"evaluated_once", b"VORN_CHECK(next() == 5)", values(b"check failed: next() == 5", b"1", b"5")),
]

# Not one comparison at the top level, or one whose values are not shown:
# the message is the condition as written, as before.
AS_WRITTEN = [
    (b"unshown_type", b"VORN_ASSERT(Unshown{1}", b"assertion failed: Unshown{1} == Unshown{2}"),
    (b"unshown_elements", b"VORN_ASSERT(a == std::vector",
     b"assertion failed: a == std::vector<Unshown>{}"),
    (b"non_const_comparison", b"VORN_ASSERT(a == b)", b"assertion failed: a == b"),
    (b"parenthesised", b"VORN_ASSERT((a == 2))", b"assertion failed: (a == 2)"),
    (b"short_circuit_and", b"VORN_ASSERT(box && box->x == 1)",
     b"assertion failed: box && box->x == 1"),
    (b"either", b"VORN_CHECK(a == 2 || a == 3)", b"check failed: a == 2 || a == 3"),
    (b"negation", b"VORN_ASSERT(!ready)", b"assertion failed: !ready"),
    (b"printer_throws", b"VORN_ASSERT(Gauge{1}", b"assertion failed: Gauge{1} == Gauge{2}"),
    (b"printer_throws_in_check", b"VORN_CHECK(Gauge{1}", b"check failed: Gauge{1} == Gauge{3}"),
    (b"explicit_conversion", b"VORN_ASSERT(Open{false})", b"assertion failed: Open{false}"),
    (b"call", b"VORN_ASSERT(is_even(3))", b"assertion failed: is_even(3)"),
    (b"bitwise_and", b"VORN_ASSERT(mask & 4u)", b"assertion failed: mask & 4u"),
    (b"conditional", b"VORN_ASSERT(first ?",
     b"assertion failed: first ? twice(1) == 3 : twice(2) == 4"),
    (b"ordering_against_zero", b"VORN_ASSERT((1 <=> 2) == 0)",
     b"assertion failed: (1 <=> 2) == 0"),
    (b"c_strings_by_address", b"VORN_ASSERT(literal ==",
     b"assertion failed: literal == static_cast<const char*>(buffer)"),
    (b"atomic_operand", b"VORN_ASSERT(n == 2)", b"assertion failed: n == 2"),
    (b"chained", b"VORN_ASSERT(a == b == false)", b"assertion failed: a == b == false"),
]


class ConditionValues(harness.unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.report, cls.stdout, cls.sections = harness.failure_report(FIXTURE)

    def test_verdicts(self):
        self.assertEqual(self.report.status, 101, self.report)
        self.assertEqual(self.report.stderr, b"")
        expected = {full(name): b"FAILED" for name, _, _ in SHOWN + AS_WRITTEN}
        expected[full(b"assignment")] = b"FAILED"
        expected[full(b"all_hold")] = b"ok"
        self.assertEqual(harness.verdicts(self.stdout), expected)

    def test_a_failed_comparison_shows_both_values(self):
        for name, needle, message in SHOWN:
            with self.subTest(name=name.decode()):
                self.assertEqual(self.sections[full(name)],
                                 harness.panic(full(name), where(needle), message))

    def test_any_other_condition_keeps_its_report(self):
        for name, needle, message in AS_WRITTEN:
            with self.subTest(name=name.decode()):
                self.assertEqual(self.sections[full(name)],
                                 harness.panic(full(name), where(needle), message))

    def test_an_assignment_still_assigns(self):
        name = full(b"assignment")
        self.assertEqual(self.sections[name],
                         harness.panic(name, where(b"VORN_CHECK(x = 0)"), b"check failed: x = 0")
                         + harness.panic(name, where(b"VORN_ASSERT(x == 1)"),
                                         values(b"assertion failed: x == 1", b"0", b"1")))


if __name__ == "__main__":
    harness.main()
