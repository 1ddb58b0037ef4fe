// The matchers' verdicts on the edges the fixture's messages do not reach:
// pairing elements that only an exchange can pair, regular expressions
// matched whole or in part, tolerances at their bounds, NaN and infinities,
// and which values each matcher takes at all (what overloads and mocks
// choosing among matchers rely on).
#include <cmath>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorn/matchers.hpp"
#include "vorn/test.hpp"

namespace rt::matchers {

using vorn::detail::pair_elements;
using vorn::detail::unpaired;

VORN_TEST(pairing_moves_earlier_pairs_to_pair_more) {
  struct Case {
    std::vector<char> fits;  // element-major
    std::size_t elements, matchers;
    std::vector<std::size_t> element_of;
  };
  const Case cases[] = {
      // Element 0 fits both; element 1 only matcher 0: 0 must move to 1.
      {{1, 1, 1, 0}, 2, 2, {1, 0}},
      // A chain of three moves.
      {{1, 1, 0, 0, 1, 1, 1, 0, 0}, 3, 3, {2, 0, 1}},
      // Two elements fit only one matcher: one of them stays unpaired.
      {{1, 0, 1, 0}, 2, 2, {0, unpaired}},
      {{}, 0, 0, {}},
      {{}, 0, 2, {unpaired, unpaired}},
  };
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& c = cases[i];
    VORN_CHECK_EQ(pair_elements(c.fits, c.elements, c.matchers), c.element_of, "case {}", i);
  }
  const std::vector<int> v{1, 2};
  VORN_CHECK(vorn::unordered_elements_are(vorn::ge(1), 1).matches(v));
  VORN_CHECK(!vorn::unordered_elements_are(1, 1).matches(v));
  VORN_CHECK(!vorn::unordered_elements_are(1, 2, 3).matches(v));
}

VORN_TEST(regular_expressions_whole_or_in_part) {
  struct Case {
    const char* pattern;
    const char* text;
    bool whole, part;
  };
  const Case cases[] = {
      {"a|ab", "ab", true, true},  // the whole text, whichever alternative comes first
      {"b", "ab", false, true},
      {"^b", "ab", false, false},
      {"", "", true, true},
      {"", "x", false, true},
      {"[0-9]+", "12a", false, true},
      {"(a)\\1", "aa", true, true},  // a back-reference counts its groups as written
      {"a)|(b)", "axyz", false, false},  // an unbalanced ')' is a letter, in no group of ours
      {"a)|(b)", "a)", true, true},
      {"^a|b$", "ab", false, true},
  };
  for (const Case& c : cases) {
    VORN_CHECK_EQ(vorn::matches_regex(c.pattern).matches(c.text), c.whole, "{} on {}", c.pattern, c.text);
    VORN_CHECK_EQ(vorn::contains_regex(c.pattern).matches(c.text), c.part, "{} on {}", c.pattern, c.text);
  }
  const char* none = nullptr;
  VORN_CHECK(!vorn::contains_regex("").matches(none));
  VORN_CHECK(!vorn::contains_text("").matches(none));
  VORN_CHECK(vorn::contains_text("").matches(""));
  VORN_CHECK(vorn::ends_with(std::string("\0b", 2)).matches(std::string("a\0b", 3)));
}

VORN_TEST(tolerances_at_their_bounds) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::nan("");
  struct Case {
    double value, expected, tolerance;
    bool absolute, relative;
  };
  const Case cases[] = {
      {1.0, 1.5, 0.5, true, true},  // relative: 0.5 <= 0.5 * 1.5
      {1.0, 1.5, 0.3, false, false},
      {100.0, 101.0, 0.01, false, true},
      {100.0, 102.0, 0.01, false, false},
      {0.0, 0.0, 0.0, true, true},
      {inf, inf, 0.0, true, true},
      {inf, -inf, 1e300, false, false},
      {nan, nan, 1.0, false, false},
      {1.0, 1.0, -1.0, false, false},  // a negative tolerance never holds
      {1.0, 1.0, nan, false, false},
  };
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& c = cases[i];
    VORN_CHECK_EQ(vorn::near(c.expected, c.tolerance).matches(c.value), c.absolute, "case {}", i);
    VORN_CHECK_EQ(vorn::near_relative(c.expected, c.tolerance).matches(c.value), c.relative, "case {}", i);
  }
  VORN_CHECK(vorn::float_eq(0.3).matches(0.1 + 0.2));
  VORN_CHECK(vorn::float_eq(0.1f).matches(0.1));  // compared in float
  VORN_CHECK(!vorn::float_eq(nan).matches(nan));
  VORN_CHECK(vorn::float_eq(0.0).matches(-0.0));
  VORN_CHECK(vorn::is_nan().matches(nan));
  VORN_CHECK(!vorn::is_nan().matches(inf));
}

VORN_TEST(descriptions_and_explanations) {
  struct Row {
    std::string description;
    std::string explanation;
  };
  auto of = [](const auto& m, const auto& value) {
    std::string why;
    vorn::explain(m, value, why);
    return Row{vorn::describe(m), why};
  };
  const std::list<int> three{1, 2, 3};
  VORN_CHECK_EQ(of(vorn::elements_are(), three).description, "is empty");
  VORN_CHECK_EQ(of(vorn::is_empty(), three).explanation, "it has 3 elements");
  VORN_CHECK_EQ(of(vorn::size_is(vorn::lt(2)), std::vector<int>{4}).explanation, "it has 1 element");
  VORN_CHECK_EQ(of(vorn::each(vorn::lt(3)), three).explanation, "element #2 is 3");
  VORN_CHECK_EQ(of(vorn::unordered_elements_are(1, 1, 3), three).explanation,
                "no element is paired with #1 (is equal to 1); element #1 (2) is paired with none");
  VORN_CHECK_EQ(of(vorn::any_of(1, vorn::all_of(2, 3)), 0).description,
                "is equal to 1 or (is equal to 2 and is equal to 3)");
  VORN_CHECK_EQ(of(vorn::not_(vorn::not_(4)), 0).description, "is equal to 4");
  VORN_CHECK_EQ(of(vorn::not_(vorn::has_value()), std::optional<int>(1)).description, "has no value");
  VORN_CHECK_EQ(of(vorn::pointee(vorn::pointee(2)), std::make_unique<std::unique_ptr<int>>()).explanation,
                "it points to nullptr (it is null)");
  VORN_CHECK_EQ(of(vorn::pair(1, 2), std::pair<int, int>(0, 2)).explanation, "its first is 0");
  VORN_CHECK_EQ(of(vorn::float_eq(1.0), 2.0).explanation,
                "it is 4503599627370496 units in the last place away");
  std::string negated;
  vorn::describe_negation(vorn::predicate("is odd", [](int v) { return v % 2 != 0; }), negated);
  VORN_CHECK_EQ(negated, "not (is odd)");
}

// A char array given as the expected value is kept as its text, up to its
// first NUL and never past its extent, and as it was when the matcher was
// made, as any other value is copied.
VORN_TEST(char_arrays_are_kept_as_their_text) {
  const char unterminated[3] = {'a', 'b', 'c'};
  const auto m = vorn::eq(unterminated);
  VORN_CHECK(m.matches(std::string("abc")));
  VORN_CHECK(!m.matches("abcd"));
  VORN_CHECK_EQ(vorn::describe(m), "is equal to \"abc\"");
  VORN_CHECK(vorn::lt(unterminated).matches("abb"));
  char buffer[8] = "ab";
  const auto kept = vorn::eq(buffer);
  buffer[0] = 'x';
  VORN_CHECK(kept.matches("ab"));
  VORN_CHECK(!vorn::eq("ab").matches(static_cast<const char*>(nullptr)));
}

// The matchers take the values they can judge and no others, so that a
// choice among them by `vorn::matcher_for` is right.
static_assert(vorn::matcher_for<decltype(vorn::eq(3)), long>);
static_assert(vorn::matcher_for<decltype(vorn::eq("a")), std::string>);
static_assert(!vorn::matcher_for<decltype(vorn::eq(3)), std::string>);
static_assert(!vorn::matcher_for<decltype(vorn::lt(std::string())), int>);
static_assert(vorn::matcher_for<decltype(vorn::elements_are(1, 2)), std::map<int, int>> == false);
static_assert(vorn::matcher_for<decltype(vorn::elements_are(vorn::pair(1, 2))), std::map<int, int>>);
static_assert(!vorn::matcher_for<decltype(vorn::contains(1)), int>);
static_assert(!vorn::matcher_for<decltype(vorn::contains_text("a")), int>);
static_assert(!vorn::matcher_for<decltype(vorn::near(1.0, 0.1)), std::string>);
static_assert(!vorn::matcher_for<decltype(vorn::pointee(1)), int>);
static_assert(!vorn::matcher_for<decltype(vorn::has_value(1)), int>);
static_assert(!vorn::matcher_for<decltype(vorn::all_of(1, vorn::contains_text("a"))), int>);
static_assert(vorn::is_matcher<decltype(vorn::anything())> && !vorn::is_matcher<int>);
static_assert(std::is_same_v<vorn::matcher_type<int>, decltype(vorn::eq(1))>);
static_assert(std::is_same_v<vorn::matcher_type<decltype(vorn::gt(1))&>, decltype(vorn::gt(1))>);

}  // namespace rt::matchers
