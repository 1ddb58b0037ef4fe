// Which comparisons hold: integers of mixed signedness by their values, C
// strings by their contents, floating-point values as the language compares
// them; and the messages of the function forms.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorn/rt/failure.hpp"
#include "vorn/rt/print.hpp"
#include "vorn/test.hpp"
#include "trap.hpp"

namespace rt::assertions {
namespace {

using vorn::rt::Payload;

// The message of the failure `f` raises, or nothing when it returns.
template <class F>
std::optional<std::string> failure_of(F f) {
  // Output captured while `f` runs goes into this buffer, which is dropped unread, so that a
  // failure provoked on purpose does not show up among the enclosing test's output. Only the
  // payload's text is kept.
  auto buffer = std::make_shared<vorn::rt::CaptureBuffer>();
  vorn::rt::CaptureTarget previous = vorn::rt::set_capture_target(buffer);
  std::optional<Payload> payload =
      unit_support::with_own_record([&] { return vorn::rt::catch_failure(f, {}); });
  // Both returns come after this, so the caller's own assertions write to the target it had
  // before.
  vorn::rt::set_capture_target(std::move(previous));
  if (!payload) return std::nullopt;
  return payload->text;
}

// What a comparison gave beside what it should give. The comparison is over by the time a Case
// exists, so check_cases only compares two flags.
struct Case {
  bool holds;
  bool want;
};

// Each comparison through the function form, which shares the macros' checks.
template <class L, class R>
Case eq(const L& l, const R& r, bool want) {
  // No message means that the assertion returned, so the comparison held. For eq(-1, 4294967295u,
  // false) assert_eq raises, failure_of gives a text, `holds` becomes false and agrees with
  // `want`.
  return {!failure_of([&] { vorn::assert_eq(l, r); }), want};
}
// The operands come by reference, so an array keeps its extent and does not decay to a pointer; eq
// relies on the same.
template <class L, class R>
Case lt(const L& l, const R& r, bool want) {
  return {!failure_of([&] { vorn::assert_lt(l, r); }), want};
}

// The index in the message counts from 0 in the caller's list, so "case 3" is its fourth entry.
// The first mismatch ends the test and leaves the later cases unchecked.
void check_cases(const std::vector<Case>& cases) {
  for (std::size_t i = 0; i < cases.size(); ++i)
    VORN_ASSERT_EQ(cases[i].holds, cases[i].want, "case {}", i);
}

}  // namespace

// The built-in operators convert -1 to unsigned, which makes it equal to 4294967295u and makes 0u
// < -1 true. The cases expect the order of the mathematical values instead.
VORN_TEST(integers_compare_by_value_whatever_their_signedness) {
  constexpr auto i64_min = std::numeric_limits<std::int64_t>::min();
  constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();
  check_cases({
      eq(-1, 4294967295u, false),  // equal after wrapping, not in value
      eq(-1, u64_max, false),
      eq(std::uint64_t{7}, 7, true),
      eq(static_cast<signed char>(-1), static_cast<unsigned char>(255), false),
      eq(short{-1}, static_cast<unsigned short>(65535), false),
      eq('A', std::uint8_t{65}, true),
      eq(u'A', 65L, true),
      lt(-1, 0u, true),
      lt(0u, -1, false),
      lt(i64_min, u64_max, true),
      lt(u64_max, i64_min, false),
      lt(std::int8_t{-128}, std::uint8_t{0}, true),
  });
  // The table covers only eq and lt, so the other four forms get one mixed pair each. With -1
  // wrapped to the unsigned maximum, all four would raise.
  VORN_ASSERT(!failure_of([] { vorn::assert_le(-1, 0u); }));
  VORN_ASSERT(!failure_of([] { vorn::assert_gt(1u, -1); }));
  VORN_ASSERT(!failure_of([] { vorn::assert_ge(0u, -1); }));
  VORN_ASSERT(!failure_of([&] { vorn::assert_ne(-1, u64_max); }));
}

VORN_TEST(c_strings_compare_by_contents) {
  // The same text in two arrays at different addresses: once the casts below reduce them to const
  // char*, a comparison of pointers would find them unequal.
  const char first[] = "same";
  const char second[] = "same";
  // A null C string counts as a value of its own: equal to another null, different from "" and
  // ordered before it. Both argument orders are tried, since either side may be the null one.
  const char* null_text = nullptr;
  const char* other_null = nullptr;
  // With no terminator, the comparison has to stop at the array's extent of 3; looking for a NUL
  // would read past its end.
  const char unterminated[3] = {'a', 'b', 'c'};
  check_cases({
      eq(static_cast<const char*>(first), static_cast<const char*>(second), true),
      eq(first, second, true),
      eq(first, std::string("same"), true),
      eq(std::string_view("same"), static_cast<const char*>(first), true),
      eq(unterminated, "abc", true),
      eq(null_text, other_null, true),
      eq(null_text, nullptr, true),  // a pointer comparison, never a text
      eq(static_cast<const char*>(first), nullptr, false),
      eq(null_text, "", false),
      eq("", null_text, false),
      lt(null_text, "", true),
      lt("", null_text, false),
      lt("abc", "abd", true),
      lt("abd", "abc", false),
      lt("ab", "abc", true),
  });
}

VORN_TEST(arrays_compare_element_by_element) {
  const int one_two_three[3] = {1, 2, 3};
  const int same[3] = {1, 2, 3};
  const int one_two_four[3] = {1, 2, 4};
  const int one_two[2] = {1, 2};
  // Where long has 32 bits, -1 converted to unsigned is 4294967295, and the built-in comparison
  // would find this array equal to `wrapped`.
  const long minus[2] = {-1, 0};
  const unsigned wrapped[2] = {4294967295u, 0};
  // The two grids differ only in the last element of the second row, so the comparison has to
  // descend into the inner arrays.
  const int grid[2][2] = {{1, 2}, {3, 4}};
  const int other_grid[2][2] = {{1, 2}, {3, 5}};
  const char* names[2] = {"a", "b"};
  // A separate array, so names[1] and same_names[1] hold different addresses. The pair is equal
  // only if pointer elements compare as C strings.
  const char b[] = "b";
  const char* same_names[2] = {"a", b};  // another pointer to the same text
  check_cases({
      eq(one_two_three, same, true),
      eq(one_two_three, one_two_four, false),
      eq(one_two, one_two_three, false),
      eq(minus, wrapped, false),  // elements compare as the assertions compare them
      eq(grid, grid, true),
      eq(grid, other_grid, false),
      eq(names, same_names, true),
      lt(one_two_three, one_two_four, true),
      lt(one_two_four, one_two_three, false),
      lt(one_two, one_two_three, true),  // a prefix orders first
      lt(one_two_three, same, false),
      lt(minus, wrapped, true),
  });
  VORN_ASSERT(!failure_of([&] { vorn::assert_ne(one_two_three, one_two_four); }));
  VORN_ASSERT(!failure_of([&] { vorn::assert_le(one_two_three, same); }));
  VORN_ASSERT(!failure_of([&] { vorn::assert_ge(one_two_four, one_two_three); }));
  // The one call of these four that has to raise: equal arrays are not greater than each other.
  VORN_ASSERT(failure_of([&] { vorn::assert_gt(one_two_three, same); }));
}

// The negative enumerator gives this type a signed underlying type. Unsigned fixes its own, so
// that `big` holds 4294967295, the value -1 wraps to in 32 bits.
enum Signed { minus_one = -1, zero = 0 };
enum Unsigned : unsigned { big = 4294967295u };

VORN_TEST(unscoped_enumerations_compare_with_integers_by_value) {
  check_cases({
      eq(minus_one, -1, true),
      eq(minus_one, 4294967295u, false),  // equal after wrapping, not in value
      eq(4294967295u, minus_one, false),
      eq(big, -1, false),
      eq(big, 4294967295u, true),
      lt(minus_one, 0u, true),
      lt(0u, minus_one, false),
      lt(zero, 1u, true),
  });
}

VORN_TEST(floating_point_compares_as_the_language_does) {
  // A NaN is unequal to itself and unordered, so eq and lt fail whichever side it is on, while
  // assert_ne(nan, nan) holds. These expectations need a build without -ffast-math, which lets the
  // compiler assume that there are no NaNs.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  check_cases({
      eq(nan, nan, false),
      lt(nan, 1.0, false),
      lt(1.0, nan, false),
      eq(0.0, -0.0, true),
      eq(1, 1.0, true),
      eq(0.1f, 0.1, false),  // the float is a different number
      lt(-1, 0.5, true),
  });
  VORN_ASSERT(!failure_of([&] { vorn::assert_ne(nan, nan); }));
}

VORN_TEST(function_forms_give_the_macros_messages) {
  // `got` stays optional so that an assertion that returned can be told from one that raised an
  // empty message.
  struct Expect {
    std::optional<std::string> got;
    std::string want;
  };
  // The calls run while this array is initialised; the loop below only compares texts. The
  // expected strings fix the layout as well: a custom message follows ": " on the first line, and
  // "left" is indented one space more than "right" so that the colons line up.
  const Expect cases[] = {
      {failure_of([] { vorn::assert_eq(1, 2); }),
       "assertion `left == right` failed\n  left: 1\n right: 2"},
      {failure_of([] { vorn::assert_eq(1, 2, ""); }),  // an empty message is none
       "assertion `left == right` failed\n  left: 1\n right: 2"},
      {failure_of([] { vorn::assert_ne(3, 3, "why"); }),
       "assertion `left != right` failed: why\n  left: 3\n right: 3"},
      {failure_of([] { vorn::assert_lt(2, 1); }), "assertion `left < right` failed\n  left: 2\n right: 1"},
      {failure_of([] { vorn::assert_le(2, 1); }), "assertion `left <= right` failed\n  left: 2\n right: 1"},
      {failure_of([] { vorn::assert_gt(1, 2); }), "assertion `left > right` failed\n  left: 1\n right: 2"},
      {failure_of([] { vorn::assert_ge(1, 2); }), "assertion `left >= right` failed\n  left: 1\n right: 2"},
      {failure_of([] { vorn::assert_true(false); }), "assertion failed"},
      {failure_of([] { vorn::assert_true(false, vorn::format("{} of {}", 1, 2)); }),
       "assertion failed: 1 of 2"},
      {failure_of([] { vorn::assert_eq(std::string("a"), "b"); }),
       "assertion `left == right` failed\n  left: \"a\"\n right: \"b\""},
      {failure_of([] { vorn::assert_ne(5u, 5); }),
       "assertion `left != right` failed\n  left: 5\n right: 5"},
      // A float beside a double is the double it became: two values that
      // compared unequal never look alike.
      {failure_of([] { vorn::assert_eq(0.1f, 0.1); }),
       "assertion `left == right` failed\n  left: 0.10000000149011612\n right: 0.1"},
      {failure_of([] { vorn::assert_lt(0.3, 0.1f); }),
       "assertion `left < right` failed\n  left: 0.3\n right: 0.10000000149011612"},
      {failure_of([] { vorn::assert_eq(0.5f, 1); }),  // an integer does not widen it
       "assertion `left == right` failed\n  left: 0.5\n right: 1"},
      {failure_of([] { vorn::assert_ne(0.25f, 0.25f); }),
       "assertion `left != right` failed\n  left: 0.25\n right: 0.25"},
  };
  for (const Expect& c : cases) {
    // Has to come before *c.got, since dereferencing an empty optional is undefined. With nothing
    // raised there is no text to show, so the wanted text names the case.
    VORN_ASSERT(c.got.has_value(), "{}", c.want);
    VORN_ASSERT_EQ(*c.got, c.want);
  }
}

}  // namespace rt::assertions
