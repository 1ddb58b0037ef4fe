// Checked arithmetic: results, trap messages and the locations the failure
// reports name.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/rt/print.hpp"
#include "vorn/rt/repr.hpp"
#include "vorn/test.hpp"
#include "text_cases.hpp"
#include "trap.hpp"

namespace rt::checked {
namespace {

using unit_support::Trapped;
using unit_support::trap;

// The report's location line for a failure raised at `line:column` of this
// file.
std::string located_here(std::uint32_t line, std::uint32_t column) {
  // The text starts at the closing parenthesis, so a search for it does not depend on what the
  // report prints before that. The path is spelled out, so it has to change when this file moves.
  return ") panicked at tests/unit/checked_test.cpp:" + std::to_string(line) + ":" +
         std::to_string(column) + ":\n";
}

// The smallest value whose square, 2^64, no longer fits in 64 bits; kTwo32 - 1 is the largest
// whose square does.
constexpr std::uint64_t kTwo32 = std::uint64_t{1} << 32;

// "= {result}" when `f` returns, "trap: {message}" when it fails.
template <class F>
std::string outcome(F f) {
  // Assigned only when `f` returns. The "= " and "trap: " prefixes keep a value and a failure
  // apart, so that one table of strings can expect either.
  std::string result;
  const Trapped t = trap([&] { result = "= " + vorn::rt::debug_repr_of(f()); });
  return t.payload ? "trap: " + t.payload->text : result;
}

using unit_support::check_text_cases;

// For the integer types used here min() is the lowest value: 0 for an unsigned type, -128 for
// int8_t.
template <class T>
constexpr T lo = std::numeric_limits<T>::min();
template <class T>
constexpr T hi = std::numeric_limits<T>::max();

// These texts carry the "trap: " prefix that outcome adds, so they match its result and not a
// payload's text. checked_pow has no overflow message of its own: it reports the multiplication
// that overflowed, hence kMul in its tables.
constexpr std::string_view kAdd = "trap: attempt to add with overflow";
constexpr std::string_view kSub = "trap: attempt to subtract with overflow";
constexpr std::string_view kMul = "trap: attempt to multiply with overflow";
constexpr std::string_view kDivZero = "trap: attempt to divide by zero";
constexpr std::string_view kDivOver = "trap: attempt to divide with overflow";
constexpr std::string_view kRemZero = "trap: attempt to calculate the remainder with a divisor of zero";
constexpr std::string_view kRemOver = "trap: attempt to calculate the remainder with overflow";
constexpr std::string_view kNegative = "trap: attempt to raise to a negative power";

}  // namespace

// 14 * 27 is 378, so 384 / 14 leaves 6 over, and the quotient is cut down to 27.
VORN_TEST(division_truncates_and_traps_a_zero_divisor_at_the_expression) {
  VORN_ASSERT_EQ(vorn::checked_div(384, 14), 27u);
  VORN_ASSERT_EQ(vorn::checked_div(0, 14), 0u);
  VORN_ASSERT_EQ(vorn::checked_div(UINT64_MAX, 1), UINT64_MAX);

  // volatile keeps the compiler from knowing the divisor, so the zero is met only when the test
  // runs.
  volatile std::uint64_t zero = 0;
  // Names the line right below, so nothing may be put between the two, not even a comment. The
  // indentation of that line matters too, as the column is checked.
  const std::uint32_t line = __LINE__ + 1;
  const Trapped t = trap([&] { (void)VORN_CHECKED_DIV(1, zero); });
  VORN_ASSERT(t.payload.has_value());
  VORN_ASSERT(t.payload->is_text);
  VORN_ASSERT_EQ(t.payload->text, std::string("attempt to divide by zero"));
  // The macro's location is its own first column: "VORN_CHECKED_DIV" starts
  // at column 38 of the line above.
  VORN_ASSERT(t.report.find(located_here(line, 38) + "attempt to divide by zero\n") !=
              std::string::npos);
}

VORN_TEST(power_traps_overflow_at_every_multiplication) {
  // An empty `result` stands for a trap, so overflow needs no special number that could also be a
  // real power.
  struct Case {
    std::uint64_t base;
    std::uint32_t exp;
    std::optional<std::uint64_t> result;  // none: overflow
  };
  // The pairs sit on both sides of the limit: 2^63 fits and 2^64 does not. Any base to the power 0
  // is 1, also 0. kTwo32 to the power 1 has to return although its square overflows, so an
  // implementation that squares the base once more than it needs would trap here.
  const Case cases[] = {
      {7, 0, 1},
      {0, 0, 1},
      {0, 9, 0},
      {27, 2, 729},
      {2, 63, std::uint64_t{1} << 63},
      {2, 64, std::nullopt},
      {kTwo32 - 1, 2, 18446744065119617025u},  // the largest square that fits
      {kTwo32, 2, std::nullopt},               // 2^64: one past the end
      {3, 40, 12157665459056928801u},          // 3^40 fits
      {3, 41, std::nullopt},
      {kTwo32, 1, kTwo32},
      {kTwo32 + 1, 1, kTwo32 + 1},
  };
  for (const Case& c : cases) {
    // The first call runs under trap and only shows whether it fails. The value is taken from a
    // second call, made once the first is known to return.
    const Trapped t = trap([&] { (void)vorn::checked_pow(c.base, c.exp); });
    if (c.result) {
      VORN_ASSERT(!t.payload.has_value());
      VORN_ASSERT_EQ(vorn::checked_pow(c.base, c.exp), *c.result);
    } else {
      VORN_ASSERT(t.payload.has_value());
      VORN_ASSERT_EQ(t.payload->text, std::string("attempt to multiply with overflow"));
      // The newlines on both sides make sure that the message stands on a line of its own in the
      // report.
      VORN_ASSERT(t.report.find("\nattempt to multiply with overflow\n") != std::string::npos);
    }
  }
  // (2^32 - 1) * (2^32 + 1) is 2^64 - 1, exactly the largest value that fits. The product on the
  // next line is one more.
  VORN_ASSERT(!trap([] { (void)vorn::checked_mul(kTwo32 - 1, kTwo32 + 1); }).payload);
  VORN_ASSERT(trap([] { (void)vorn::checked_mul(kTwo32, kTwo32); }).payload.has_value());
}

VORN_TEST(add_sub_mul_at_the_limits_of_each_type) {
  using std::int8_t, std::uint8_t, std::int32_t, std::uint32_t, std::int64_t, std::uint64_t;
  // The result has the left operand's type, and only the exact result has to fit it, not the right
  // operand. So lo<int64_t> + hi<uint64_t> is -2^63 + 2^64 - 1 = 2^63 - 1 and returns, while -1 +
  // hi<uint64_t> is far above an int and traps. In the same way 3u * -1 is -3, which no unsigned
  // holds.
  check_text_cases({
      {outcome([] { return vorn::checked_add(int8_t{100}, 27); }), "= 127"},
      {outcome([] { return vorn::checked_add(hi<int8_t>, 1); }), kAdd},
      {outcome([] { return vorn::checked_add(lo<int8_t>, -1); }), kAdd},
      {outcome([] { return vorn::checked_add(hi<uint8_t>, 1); }), kAdd},
      {outcome([] { return vorn::checked_add(uint8_t{250}, -250); }), "= 0"},  // exact, not wrapped
      {outcome([] { return vorn::checked_add(uint32_t{5}, -6); }), kAdd},
      {outcome([] { return vorn::checked_add(hi<uint64_t>, 0); }), "= 18446744073709551615"},
      {outcome([] { return vorn::checked_add(hi<uint64_t>, 1); }), kAdd},
      {outcome([] { return vorn::checked_add(hi<int64_t>, 1); }), kAdd},
      {outcome([] { return vorn::checked_add(-1, hi<uint64_t>); }), kAdd},  // the result is an int
      {outcome([] { return vorn::checked_add(lo<int64_t>, hi<uint64_t>); }), "= 9223372036854775807"},
      {outcome([] { return vorn::checked_add(int64_t{0}, hi<uint64_t>); }), kAdd},
      {outcome([] { return vorn::checked_add(hi<int64_t>, lo<int64_t>); }), "= -1"},

      {outcome([] { return vorn::checked_sub(uint8_t{0}, 1); }), kSub},
      {outcome([] { return vorn::checked_sub(5u, -3); }), "= 8"},
      {outcome([] { return vorn::checked_sub(uint64_t{0}, -1); }), "= 1"},
      {outcome([] { return vorn::checked_sub(lo<int64_t>, 1); }), kSub},
      {outcome([] { return vorn::checked_sub(hi<int64_t>, -1); }), kSub},
      {outcome([] { return vorn::checked_sub(int32_t{-1}, hi<int32_t>); }), "= -2147483648"},
      {outcome([] { return vorn::checked_sub(int32_t{-2}, hi<int32_t>); }), kSub},

      {outcome([] { return vorn::checked_mul(uint8_t{15}, 17); }), "= 255"},
      {outcome([] { return vorn::checked_mul(uint8_t{16}, 16); }), kMul},
      {outcome([] { return vorn::checked_mul(int8_t{-1}, lo<int8_t>); }), kMul},
      {outcome([] { return vorn::checked_mul(int32_t{-65536}, 32768); }), "= -2147483648"},
      {outcome([] { return vorn::checked_mul(int32_t{65536}, 32768); }), kMul},
      {outcome([] { return vorn::checked_mul(lo<int64_t>, -1); }), kMul},
      {outcome([] { return vorn::checked_mul(kTwo32, kTwo32); }), kMul},
      {outcome([] { return vorn::checked_mul(3u, -1); }), kMul},
      {outcome([] { return vorn::checked_mul(-3, -1); }), "= 3"},
  });
}

VORN_TEST(div_rem_truncate_and_trap_zero_and_overflow) {
  using std::int8_t, std::uint8_t, std::int32_t, std::int64_t, std::uint64_t;
  // The quotient too has to fit the left type: 200 / -200 is -1, which a uint8_t cannot hold, and
  // lo / -1 is one past hi. A remainder traps wherever its quotient would, so 200 rem -1 fails
  // although the remainder itself is 0. Mixed operands keep their values: lo<int64_t> rem 2^63 is
  // 0, as the quotient is exactly -1.
  check_text_cases({
      {outcome([] { return vorn::checked_div(7, -2); }), "= -3"},  // towards zero
      {outcome([] { return vorn::checked_div(-7, 2); }), "= -3"},
      {outcome([] { return vorn::checked_div(7, 0); }), kDivZero},
      {outcome([] { return vorn::checked_div(7, uint64_t{0}); }), kDivZero},
      {outcome([] { return vorn::checked_div(lo<int8_t>, int8_t{-1}); }), kDivOver},
      {outcome([] { return vorn::checked_div(lo<int32_t>, -1); }), kDivOver},
      {outcome([] { return vorn::checked_div(lo<int64_t>, int64_t{-1}); }), kDivOver},
      {outcome([] { return vorn::checked_div(lo<int64_t>, 1); }), "= -9223372036854775808"},
      {outcome([] { return vorn::checked_div(uint8_t{200}, -1); }), kDivOver},  // -200
      {outcome([] { return vorn::checked_div(uint8_t{200}, -200); }), kDivOver},
      {outcome([] { return vorn::checked_div(hi<uint64_t>, -1); }), kDivOver},
      {outcome([] { return vorn::checked_div(hi<uint64_t>, uint64_t{1}); }), "= 18446744073709551615"},
      {outcome([] { return vorn::checked_div(lo<int64_t>, uint64_t{2}); }), "= -4611686018427387904"},
      {outcome([] { return vorn::checked_div(int8_t{-100}, hi<uint64_t>); }), "= 0"},

      {outcome([] { return vorn::checked_rem(7, 0); }), kRemZero},
      {outcome([] { return vorn::checked_rem(-7, 2); }), "= -1"},  // the dividend's sign
      {outcome([] { return vorn::checked_rem(7, -2); }), "= 1"},
      {outcome([] { return vorn::checked_rem(uint8_t{200}, 7); }), "= 4"},
      {outcome([] { return vorn::checked_rem(lo<int32_t>, -1); }), kRemOver},
      {outcome([] { return vorn::checked_rem(lo<int64_t>, int64_t{-1}); }), kRemOver},
      {outcome([] { return vorn::checked_rem(lo<int64_t>, hi<int64_t>); }), "= -1"},
      {outcome([] { return vorn::checked_rem(lo<int64_t>, uint64_t{1} << 63); }), "= 0"},
      {outcome([] { return vorn::checked_rem(uint8_t{200}, -1); }), kRemOver},  // as the quotient
      {outcome([] { return vorn::checked_rem(hi<uint64_t>, 10); }), "= 5"},
  });
}

VORN_TEST(pow_of_each_type_up_to_its_limit) {
  using std::int8_t, std::uint16_t, std::int64_t, std::uint64_t;
  // The signed limits are uneven: (-2)^7 = -128 fits an int8_t and 2^7 = 128 does not. With
  // hi<uint64_t> as the exponent, one multiplication per unit could not finish in practice; the
  // exponent is odd, hence -1, and one less gives 1. A negative exponent traps even for base 1,
  // whose power would be 1. Cut to 32 bits, kTwo32 + 1 would be 1 and the last case would give 2.
  check_text_cases({
      {outcome([] { return vorn::checked_pow(int8_t{2}, 6); }), "= 64"},
      {outcome([] { return vorn::checked_pow(int8_t{2}, 7); }), kMul},
      {outcome([] { return vorn::checked_pow(int8_t{-2}, 7); }), "= -128"},
      {outcome([] { return vorn::checked_pow(int8_t{-2}, 8); }), kMul},
      {outcome([] { return vorn::checked_pow(uint16_t{255}, 2u); }), "= 65025"},
      {outcome([] { return vorn::checked_pow(uint16_t{256}, 2u); }), kMul},
      {outcome([] { return vorn::checked_pow(int64_t{-2}, 63); }), "= -9223372036854775808"},
      {outcome([] { return vorn::checked_pow(int64_t{2}, 63); }), kMul},
      {outcome([] { return vorn::checked_pow(uint64_t{3}, 40); }), "= 12157665459056928801"},
      {outcome([] { return vorn::checked_pow(uint64_t{3}, 41); }), kMul},
      {outcome([] { return vorn::checked_pow(0, 0); }), "= 1"},
      {outcome([] { return vorn::checked_pow(0, 5); }), "= 0"},
      {outcome([] { return vorn::checked_pow(-1, hi<uint64_t>); }), "= -1"},
      {outcome([] { return vorn::checked_pow(-1, hi<uint64_t> - 1); }), "= 1"},
      {outcome([] { return vorn::checked_pow(10, -1); }), kNegative},
      {outcome([] { return vorn::checked_pow(1, std::int8_t{-1}); }), kNegative},
      // An exponent past 32 bits is not cut down to its low bits.
      {outcome([] { return vorn::checked_pow(uint64_t{2}, kTwo32 + 1); }), kMul},
  });
}

// The 64-bit unsigned operations over a grid of operands, against the exact
// results in 128 bits.
VORN_TEST(u64_operations_match_the_exact_results) {
  // The product of two 64-bit values is below 2^128, so it is exact in this type. __extension__
  // keeps pedantic builds from warning about the non-standard type.
  __extension__ using Wide = unsigned __int128;
  // Turns the exact result into the text outcome should give: the overflow message when it is
  // above UINT64_MAX, the number otherwise.
  const auto expected = [](Wide exact) -> std::string {
    if (exact > UINT64_MAX) return std::string(kMul);
    return "= " + std::to_string(static_cast<std::uint64_t>(exact));
  };
  // Each value is paired with each, itself included. kTwo32 - 1 and kTwo32 lie on the two sides of
  // the largest square that fits, and 0 as the second operand gives the division by zero.
  const std::uint64_t values[] = {0, 1, 2, 14, 384, kTwo32 - 1, kTwo32, UINT64_MAX};
  for (std::uint64_t a : values) {
    for (std::uint64_t b : values) {
      // The test for b == 0 comes first, so the plain a / b of the expected text is never
      // evaluated with a zero divisor.
      VORN_ASSERT_EQ(outcome([&] { return vorn::checked_div(a, b); }),
                     b == 0 ? std::string(kDivZero) : "= " + std::to_string(a / b), "{} / {}", a, b);
      VORN_ASSERT_EQ(outcome([&] { return vorn::checked_mul(a, b); }), expected(Wide{a} * b),
                     "{} * {}", a, b);
      // Stops at the first power past 64 bits, as the checked one traps there.
      const auto e = static_cast<std::uint32_t>(b % 70);
      // The exponent is reduced modulo 70 to keep this loop short: 384 gives 34 and kTwo32 gives
      // 46. `power` is at most UINT64_MAX before each multiplication, so the product cannot wrap
      // in 128 bits. Once above that limit it stays there, and expected turns it into the trap.
      Wide power = 1;
      for (std::uint32_t i = 0; i < e && power <= UINT64_MAX; ++i) power *= a;
      VORN_ASSERT_EQ(outcome([&] { return vorn::checked_pow(a, e); }), expected(power), "{} ^ {}", a, e);
    }
  }
}

VORN_TEST(every_checked_macro_reports_at_its_own_start) {
  // Read once through volatile, so that `zero` is a plain int whose value the compiler cannot
  // know.
  volatile int zero_source = 0;
  const int zero = zero_source;
  // The narrow type makes small operands overflow: 127 + 1, 127 * 2 and 127 squared do not fit an
  // int8_t, nor does -128 / -1 = 128.
  const std::int8_t top = 127;
  const std::int8_t bottom = -128;
  // `line` is taken by __LINE__ in the same row as the macro, so the two must stay on one line
  // when the table is edited. Wrapping the message onto the next line, as two rows do, changes
  // nothing. A row can be moved freely, but not indented differently.
  struct Located {
    std::uint32_t line;
    Trapped trapped;
    std::string_view message;
  };
  // Every macro starts at column 35 of its line.
  const Located cases[] = {
      {__LINE__, trap([&] { (void)VORN_CHECKED_ADD(top, 1); }), "attempt to add with overflow"},
      {__LINE__, trap([&] { (void)VORN_CHECKED_SUB(bottom, 1); }), "attempt to subtract with overflow"},
      {__LINE__, trap([&] { (void)VORN_CHECKED_MUL(top, 2); }), "attempt to multiply with overflow"},
      {__LINE__, trap([&] { (void)VORN_CHECKED_DIV(1, zero); }), "attempt to divide by zero"},
      {__LINE__, trap([&] { (void)VORN_CHECKED_DIV(bottom, std::int8_t{-1}); }), "attempt to divide with overflow"},
      {__LINE__, trap([&] { (void)VORN_CHECKED_REM(1, zero); }),
       "attempt to calculate the remainder with a divisor of zero"},
      {__LINE__, trap([&] { (void)VORN_CHECKED_REM(bottom, std::int8_t{-1}); }),
       "attempt to calculate the remainder with overflow"},
      {__LINE__, trap([&] { (void)VORN_CHECKED_POW(top, 2); }), "attempt to multiply with overflow"},
  };
  // The checks run after all the traps, so a failure here names the row by its source line or by
  // its report.
  for (const Located& c : cases) {
    VORN_ASSERT(c.trapped.payload.has_value(), "line {}", c.line);
    VORN_ASSERT_EQ(c.trapped.payload->text, c.message);
    // Location and message are searched as one string, which proves that the message directly
    // follows the line with the macro's own position.
    VORN_ASSERT(c.trapped.report.find(located_here(c.line, 35) + std::string(c.message) + "\n") !=
                    std::string::npos,
                "{}", c.trapped.report);
  }
}

}  // namespace rt::checked
