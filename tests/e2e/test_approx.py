"""Approximate comparisons of numbers as users see them: tolerances, units in
the last place, NaN and infinities, and the messages of every kind of
failure (fixture_approx_messages, and built with -ffast-math)."""

import harness

FIXTURE = "fixture_approx_messages"


def where(needle):
    return harness.fixture_position("approx_messages.cpp", needle)


def full(name):
    return b"approx_messages::" + name


def near(left, right, diff, tolerance, message=b"", word=b"assertion"):
    head = word + b" `|left - right| <= tolerance` failed"
    if message:
        head += b": " + message
    return head + (b"\n      left: %s\n     right: %s\n      diff: %s\n tolerance: %s"
                   % (left, right, diff, tolerance))


def ulps(left, right, distance, message=b"", word=b"assertion"):
    head = word + b" `ulps(left, right) <= 4` failed"
    if message:
        head += b": " + message
    return head + b"\n  left: %s\n right: %s\n  ulps: %s" % (left, right, distance)


# Test name, the text the failure is located at, the message.
MESSAGES = [
    (b"near_doubles", b"VORN_ASSERT_NEAR(1.0, 1.2",
     near(b"1", b"1.2", b"0.19999999999999996", b"0.1")),
    (b"near_floats_with_message", b"VORN_ASSERT_NEAR(1.0f",
     near(b"1", b"1.5", b"0.5", b"0.25", b"sample 3")),
    (b"near_integers", b"VORN_ASSERT_NEAR(100", near(b"100", b"107", b"7", b"5")),
    (b"near_nan", b"VORN_ASSERT_NEAR(kNan", near(b"nan", b"nan", b"nan", b"1")),
    (b"near_infinity_and_a_finite_value", b"VORN_ASSERT_NEAR(kInf, 1e308",
     near(b"inf", b"1e+308", b"inf", b"1e+308")),
    (b"near_negative_tolerance", b"VORN_ASSERT_NEAR(2.0", near(b"2", b"2.5", b"0.5", b"-1")),
    (b"near_equal_values_negative_tolerance", b"VORN_ASSERT_NEAR(2.0, 2.0",
     near(b"2", b"2", b"0", b"-0.5")),
    (b"near_equal_infinities_nan_tolerance", b"VORN_ASSERT_NEAR(kInf, kInf, kNan",
     near(b"inf", b"inf", b"0", b"nan")),
    (b"float_eq_doubles_five_ulps_apart", b"VORN_ASSERT_FLOAT_EQ(1.0, ulps_above(1.0, 5))",
     ulps(b"1", b"1.000000000000001", b"5")),
    (b"float_eq_floats_with_message", b"VORN_ASSERT_FLOAT_EQ(1.0f, 1.001f",
     ulps(b"1", b"1.001", b"8389", b"gain left")),
    (b"float_eq_nan", b"VORN_ASSERT_FLOAT_EQ(kNan", ulps(b"nan", b"0", b"nan")),
    (b"float_eq_opposite_signs", b"VORN_ASSERT_FLOAT_EQ(-1e-300",
     ulps(b"-1e-300", b"1e-300", b"237244095778645682")),
]

CHECKS = (harness.panic(full(b"checks_go_on"), where(b"VORN_CHECK_NEAR(0.5"),
                        near(b"0.5", b"0.75", b"0.25", b"0.125", word=b"check"))
          # 0.2 is compared as a float, since the other operand is one.
          + harness.panic(full(b"checks_go_on"), where(b"VORN_CHECK_FLOAT_EQ(0.1f"),
                          ulps(b"0.1", b"0.2", b"8388608", b"second", word=b"check"))
          + b"after two failed checks\n")


class Approx(harness.unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.report, cls.stdout, cls.sections = harness.failure_report(FIXTURE)

    def test_verdicts(self):
        self.assertEqual(self.report.status, 101, self.report)
        want = {full(name): b"FAILED" for name, _, _ in MESSAGES}
        want[full(b"checks_go_on")] = b"FAILED"
        want[full(b"cases_that_hold")] = b"ok"
        want[full(b"matchers_tell_nan")] = b"ok"
        self.assertEqual(harness.verdicts(self.stdout), want)

    def test_every_kind_of_failure_shows_the_values_and_their_distance(self):
        for name, needle, message in MESSAGES:
            with self.subTest(name=name.decode()):
                self.assertEqual(self.sections[full(name)],
                                 harness.panic(full(name), where(needle), message))

    def test_checks_go_on(self):
        self.assertEqual(self.sections[full(b"checks_go_on")], CHECKS)

    def test_nan_fails_as_well_in_a_file_built_with_fast_math(self):
        # -ffast-math lets the compiler take `x != x` for false in the test's
        # file; NaN still fails every comparison there, as without it.
        report, stdout, sections = harness.failure_report(FIXTURE + "_fast_math")
        self.assertEqual(report.status, 101, report)
        self.assertEqual(harness.verdicts(stdout), harness.verdicts(self.stdout))
        self.assertEqual(sections[full(b"float_eq_nan")], self.sections[full(b"float_eq_nan")])


if __name__ == "__main__":
    harness.main()
