// gMock's matchers and EXPECT_THAT / ASSERT_THAT, on vorn's matcher
// protocol (vorn/rt/matcher.hpp): every matcher here is a vorn matcher, so
// that vorn's own (vorn::gt, vorn::elements_are, ...) and these mix freely,
// and each describes itself in gMock's words, with values printed as
// PrintToString prints them.
//
// A failed EXPECT_THAT reports, through the same path as EXPECT_EQ,
//   "Value of: {value as written}\nExpected: {description}\n"
//   "  Actual: {value}[ (of type T)][, {explanation}]"
// where the type is named when its name is short (20 characters at most)
// or has neither '<' nor '('.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iomanip>
#include <iterator>
#include <limits>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "gtest/gtest.h"
#include "vorn/rt/approx.hpp"
#include "vorn/rt/container_matchers.hpp"
#include "vorn/rt/diagnostics.hpp"
#include "vorn/rt/matcher.hpp"
#include "vorn/rt/member_matchers.hpp"
#include "vorn/rt/text_matchers.hpp"

// Builds matcher objects that say whether a value fits and put into words what was wanted and what
// was found. Combining factories such as AllOf, Contains and Pointee pass their arguments through
// `as_matcher`, which keeps a matcher as it is and turns a plain value into an equality matcher,
// so matchers nest by value. `match_that` drives an assertion: it calls `matches`, and only on
// failure asks for `describe` and `explain`. Explanations often test the value again, so matching
// has to be repeatable. `Matcher<T>` hides a matcher's type behind a shared virtual object, and
// also adapts `MatcherInterface` implementations.
VORN_DETAIL_QUIET_BEGIN

namespace testing {

// Where a matcher writes why a value is (or is not) a match.
class MatchResultListener {
 public:
  // A null `os` is allowed and makes a quiet listener: text sent to it is dropped. The matchers
  // below rely on this to run a MatchAndExplain for its result alone.
  explicit MatchResultListener(std::ostream* os) : stream_(os) {}
  virtual ~MatchResultListener() = default;
  // Not copyable, because a derived listener may point the base at a stream that is its own
  // member; a copy would go on writing to the original's stream.
  MatchResultListener(const MatchResultListener&) = delete;
  MatchResultListener& operator=(const MatchResultListener&) = delete;

  // Returns the listener and not the stream, so that in a chain of `<<` each step makes the null
  // check again.
  template <class T>
  MatchResultListener& operator<<(const T& x) {
    if (stream_ != nullptr) *stream_ << x;
    return *this;
  }
  // May be null. Code that writes to the stream directly has to ask `IsInterested` first;
  // `operator<<` makes that check itself.
  std::ostream* stream() { return stream_; }
  bool IsInterested() const { return stream_ != nullptr; }

 private:
  // Borrowed, not owned: the stream has to outlive the listener.
  std::ostream* stream_;
};

// Collects an explanation in memory. The adapters below create one, run MatchAndExplain against
// it, and append `str()` to the output.
class StringMatchResultListener : public MatchResultListener {
 public:
  // The base is constructed before `text_`, so at this point `&text_` is the address of a stream
  // that does not exist yet. That works because the base constructor only stores the pointer and
  // writes nothing.
  StringMatchResultListener() : MatchResultListener(&text_) {}
  std::string str() const { return text_.str(); }
  // Empties the buffer so that one listener can serve several matches; the base keeps pointing at
  // the same stream.
  void Clear() { text_.str(""); }

 private:
  std::ostringstream text_;
};

namespace internal {

// A value as a description or an explanation shows it: as GoogleTest shows
// a value inside another (a C string with its address).
template <class T>
std::string shown(const T& value) {
  std::ostringstream os;
  UniversalPrint(value, &os);
  return os.str();
}

// A floating-point value with the digits that tell it apart.
template <class F>
std::string precise(F value) {
  std::ostringstream os;
  // Without std::fixed the precision counts significant digits. For double digits10 is 15, giving
  // 17 digits; for float it is 6, giving 8. Trailing zeros are not printed, so 0.5 stays "0.5".
  os << std::setprecision(std::numeric_limits<F>::digits10 + 2) << value;
  return os.str();
}

// " (of type T)" when T's name reads well, else nothing.
std::string of_type(const std::string& name);

// Appended after a printed value. `of_type` receives the name and decides whether it is shown.
template <class T>
std::string type_suffix() {
#if GTEST_HAS_RTTI
  return of_type(type_name_of<T>());
#else
  // Without RTTI there is no type name to ask for, so messages leave the type out.
  return {};
#endif
}

// This and the next two helpers return strings where the protocol appends to one. Inside the
// matcher classes they have to be called as `internal::describe` and so on, since the member
// functions of the same names hide them there.
template <class M>
std::string describe(const M& m) {
  return vorn::describe(m);
}
template <class M>
std::string describe_negation(const M& m) {
  std::string out;
  vorn::describe_negation(m, out);
  return out;
}
// Goes through `vorn::explain` and not `m.explain`, because several matchers here,
// ComparisonMatcher and TextMatcher among them, have no `explain` member and still get nested in
// others that ask for one.
template <class M, class V>
std::string explain(const M& m, const V& value) {
  std::string out;
  vorn::explain(m, value, out);
  return out;
}
// ", {why}" when there is a why.
inline std::string then(const std::string& why) { return why.empty() ? why : ", " + why; }

// A plain value where a matcher is expected: Eq(value).
template <class T>
auto as_matcher(T&& x);

// The relation is a template argument of the matchers below, so the choice is made while compiling
// and a type needs only the one operator that is used.
enum class Op { eq, ne, lt, le, gt, ge };

// `Plain`: made of a plain value where a matcher was expected, which shows
// as the value it stands for (a C string as its text, without its address).
template <Op op, class T, bool Plain = false>
class ComparisonMatcher {
 public:
  explicit ComparisonMatcher(T expected) : expected_(std::move(expected)) {}

  // Each line holds either because `op` is another relation or because the comparison compiles.
  // For Op::lt only the `v < e` line is really tested. Putting this in the constraint lets
  // `vorn::matcher_for` answer no for a type that cannot be compared, where a failure in the body
  // would stop the build.
  template <class V>
    requires requires(const V& v, const T& e) {
      requires op != Op::eq || requires { static_cast<bool>(v == e); };
      requires op != Op::ne || requires { static_cast<bool>(v != e); };
      requires op != Op::lt || requires { static_cast<bool>(v < e); };
      requires op != Op::le || requires { static_cast<bool>(v <= e); };
      requires op != Op::gt || requires { static_cast<bool>(v > e); };
      requires op != Op::ge || requires { static_cast<bool>(v >= e); };
    }
  bool matches(const V& v) const {
    using vorn::detail::Relation;
    // With v = -1 and an unsigned expected value of 1, the built-in `<` would turn -1 into a huge
    // unsigned number and answer false; comparing by value answers true. Both sides have to be
    // integers for this branch; other types use their own operators below.
    if constexpr (vorn::detail::NumericInteger<V> && vorn::detail::NumericInteger<T>) {
      // Integers by value, whatever their signedness, and without the
      // warning a mixed comparison would raise in the user's build.
      constexpr Relation rel = op == Op::eq   ? Relation::equal
                               : op == Op::ne ? Relation::not_equal
                               : op == Op::lt ? Relation::less
                               : op == Op::le ? Relation::less_equal
                               : op == Op::gt ? Relation::greater
                                              : Relation::greater_equal;
      return vorn::detail::holds<rel>(v, expected_);
    } else if constexpr (op == Op::eq) return static_cast<bool>(v == expected_);
    else if constexpr (op == Op::ne) return static_cast<bool>(v != expected_);
    else if constexpr (op == Op::lt) return static_cast<bool>(v < expected_);
    else if constexpr (op == Op::le) return static_cast<bool>(v <= expected_);
    else if constexpr (op == Op::gt) return static_cast<bool>(v > expected_);
    else return static_cast<bool>(v >= expected_);
  }
  void describe(std::string& out) const { out += words(false) + value(); }
  void describe_negation(std::string& out) const { out += words(true) + value(); }

 private:
  std::string value() const { return Plain ? PrintToString(expected_) : shown(expected_); }
  // Negating eq and ne swaps their two phrases. The ordering relations keep their sign and change
  // only the verb, so the negation of Lt(5) reads "isn't < 5" and not "is >= 5".
  static std::string words(bool negated) {
    const char* is = negated ? "isn't " : "is ";
    if constexpr (op == Op::eq) return negated ? "isn't equal to " : "is equal to ";
    else if constexpr (op == Op::ne) return negated ? "is equal to " : "isn't equal to ";
    else if constexpr (op == Op::lt) return std::string(is) + "< ";
    else if constexpr (op == Op::le) return std::string(is) + "<= ";
    else if constexpr (op == Op::gt) return std::string(is) + "> ";
    else return std::string(is) + ">= ";
  }

  // The matcher's own copy. When T is a pointer, as for a string literal, only the address is
  // kept, so the characters have to outlive the matcher.
  T expected_;
};

// The type in which a matcher stores its argument. Arrays decay to pointers, so "abc", a `const
// char(&)[4]`, is kept as `const char*`; other types lose reference and const and are held by
// value. A pointer compared with a std::string compares text, but compared with another pointer it
// compares addresses.
template <class T>
using Kept = std::conditional_t<std::is_array_v<std::remove_reference_t<T>>,
                                std::decay_t<std::remove_reference_t<T>>, std::remove_cvref_t<T>>;

// Never looks at the value. It is what `_`, A<T>(), An<T>() and a default-constructed Matcher<T>
// hold.
struct AnythingMatcher {
  template <class V>
  bool matches(const V&) const {
    return true;
  }
  void describe(std::string& out) const { out += "is anything"; }
  void describe_negation(std::string& out) const { out += "never matches"; }
};

// Texts: a C string (null is no text), a std::string, a std::string_view.
template <class V>
concept Text = std::is_convertible_v<const V&, std::string_view> ||
               std::is_same_v<std::decay_t<V>, const char*> || std::is_same_v<std::decay_t<V>, char*>;

// Gives a view of the text in `out`, or returns false for a null pointer and leaves `out` alone.
// The view borrows the caller's characters and is good only as long as they are.
template <class V>
bool text_of(const V& v, std::string_view& out) {
  if constexpr (std::is_pointer_v<V>) {
    // A std::string_view must not be made from a null pointer, so this test has to come before the
    // conversion.
    if (v == nullptr) return false;
    out = std::string_view(v);
  } else {
    // Arrays take this branch too, since they are not pointers. A char array converts through
    // `const char*`, so its text ends at the first null character and not at the end of the array.
    out = std::string_view(v);
  }
  return true;
}

// Names the test and the wording together: `text_op_holds` reads it for the result and `words` for
// the description, so a new value needs both.
enum class TextOp { substring, prefix, suffix, equal, unequal, case_equal, case_unequal };

bool text_op_holds(TextOp op, std::string_view text, std::string_view pattern);

template <TextOp op>
class TextMatcher {
 public:
  explicit TextMatcher(std::string pattern) : pattern_(std::move(pattern)) {}

  // Only types the Text concept admits take part. Others drop out of overload resolution, so
  // `vorn::matcher_for` can reject them without an error inside the body.
  template <Text V>
  bool matches(const V& v) const {
    std::string_view text;
    // A null C string differs from every text, so StrNe and StrCaseNe accept it and the rest
    // refuse it. Even HasSubstr("") refuses null, though it accepts an empty string.
    if (!text_of(v, text)) return op == TextOp::unequal || op == TextOp::case_unequal;
    return text_op_holds(op, text, pattern_);
  }
  void describe(std::string& out) const { out += words(false) + shown(pattern_); }
  void describe_negation(std::string& out) const { out += words(true) + shown(pattern_); }

 private:
  static const char* words(bool negated) {
    // `op` is a template argument, so each instance always takes the same branch. The return after
    // the switch covers only a value outside the enumerators.
    switch (op) {
      case TextOp::substring: return negated ? "has no substring " : "has substring ";
      case TextOp::prefix: return negated ? "doesn't start with " : "starts with ";
      case TextOp::suffix: return negated ? "doesn't end with " : "ends with ";
      case TextOp::equal: return negated ? "isn't equal to " : "is equal to ";
      case TextOp::unequal: return negated ? "is equal to " : "isn't equal to ";
      case TextOp::case_equal: return negated ? "isn't equal to (ignoring case) " : "is equal to (ignoring case) ";
      case TextOp::case_unequal: return negated ? "is equal to (ignoring case) " : "isn't equal to (ignoring case) ";
    }
    return "";
  }

  std::string pattern_;
};

// A pattern that does not compile fails the test whenever the matcher is
// asked, so that Not(MatchesRegex("[a")) fails too.
class RegexMatcher {
 public:
  // Members are initialised in the order they are declared, so `pattern_` already holds the text
  // when `regex_error(pattern_)` runs. The check has to read the member and not the parameter,
  // which has been moved from by then. The pattern is checked once here and the outcome kept in
  // `valid_`.
  RegexMatcher(std::string pattern, bool whole, vorn::detail::SourceSite where)
      : pattern_(std::move(pattern)), whole_(whole), valid_(vorn::detail::regex_error(pattern_).empty()), where_(where) {}

  template <Text V>
  bool matches(const V& v) const {
    // Returning false would not be enough for a bad pattern, because a surrounding Not would turn
    // it into a pass. The failure is therefore recorded directly, at the place given when the
    // matcher was made, on each call.
    if (!valid_) [[unlikely]] {
      const std::string message = "Regular expression \"" + pattern_ + "\" is not a valid POSIX Extended regular expression.";
      vorn::detail::fail_check(vorn::rt::TextRef(message.data(), message.size()), where_);
      return false;
    }
    std::string_view text;
    // Null is no text, so it neither matches nor contains any pattern, not even one that accepts
    // the empty string.
    if (!text_of(v, text)) return false;
    return vorn::detail::regex_matches(pattern_, {false, vorn::rt::TextRef(text.data(), text.size())}, whole_);
  }
  void describe(std::string& out) const {
    out += whole_ ? "matches" : "contains";
    out += " regular expression " + shown(pattern_);
  }
  void describe_negation(std::string& out) const {
    out += whole_ ? "doesn't match" : "doesn't contain";
    out += " regular expression " + shown(pattern_);
  }

 private:
  std::string pattern_;
  // True for MatchesRegex, where the whole text has to match; false for ContainsRegex, where a
  // part is enough. It also picks the verb in the descriptions.
  bool whole_;
  bool valid_;
  vorn::detail::SourceSite where_;
};

struct IsNullMatcher {
  // Which answer is wanted: true for IsNull, false for NotNull.
  bool null;
  // Asks only for a comparison with nullptr, so smart pointers and std::function are accepted as
  // well as raw pointers.
  template <class P>
    requires requires(const P& p) { p == nullptr; }
  bool matches(const P& p) const {
    // Compares two booleans. For NotNull `null` is false, so a null pointer gives true == false,
    // no match, and a live pointer gives false == false, a match.
    return (p == nullptr) == null;
  }
  void describe(std::string& out) const { out += null ? "is NULL" : "isn't NULL"; }
  void describe_negation(std::string& out) const { out += null ? "isn't NULL" : "is NULL"; }
};

// Tests a value as a condition. The conversion is an explicit cast, so types with an explicit
// operator bool, such as std::optional or std::unique_ptr, are accepted too.
struct TruthMatcher {
  bool truth;
  template <class V>
    requires requires(const V& v) { static_cast<bool>(v); }
  bool matches(const V& v) const {
    return static_cast<bool>(v) == truth;
  }
  void describe(std::string& out) const { out += truth ? "is true" : "is false"; }
  void describe_negation(std::string& out) const { out += truth ? "is false" : "is true"; }
};

// A float's exact `==` is at the heart of FloatEq and DoubleNear; GCC's
// -Wfloat-equal would name this header, where a suite can change nothing.
// NaN is told by its bits (vorn::detail::is_nan), which -ffast-math in the
// suite's file does not fold, as it folds std::isnan.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfloat-equal"
#endif
// Compares floating-point values in one of two ways, chosen by the sign of `tolerance_`: by
// distance in representable values when negative, by absolute error when zero or more.
// PairNearMatcher also uses it for pairs.
template <class F>
class FloatingEqMatcher {
 public:
  // `tolerance` < 0: within 4 units in the last place.
  FloatingEqMatcher(F expected, bool nan_sensitive, F tolerance)
      : expected_(expected), nan_sensitive_(nan_sensitive), tolerance_(tolerance) {}

  template <class V>
    requires std::is_arithmetic_v<V>
  bool matches(const V& value) const {
    // The value is brought to the matcher's type before anything is compared, so a double given to
    // FloatEq is first rounded to float and the distance is measured between floats.
    const F v = static_cast<F>(value);
    // NaN has to be settled before the arithmetic below. If either side is NaN, the match needs
    // both to be NaN and the matcher to be NaN-sensitive; one NaN against a number never matches.
    if (vorn::detail::is_nan(v) || vorn::detail::is_nan(expected_)) return nan_sensitive_ && vorn::detail::is_nan(v) && vorn::detail::is_nan(expected_);
    if (tolerance_ < F(0)) return vorn::detail::ulp_distance(v, expected_) <= vorn::detail::kFloatEqUlps;
    // Needed as well as the subtraction: infinity minus infinity is NaN, and NaN <= tolerance is
    // false, so equal infinities would otherwise fail.
    if (v == expected_) return true;  // equal infinities too
    // The bound is included: DoubleNear(1.0, 0.5) accepts 1.5, since |1.5 - 1.0| <= 0.5.
    return std::fabs(v - expected_) <= tolerance_;
  }
  void describe(std::string& out) const {
    // An expected NaN cannot be approached, so the text says what `matches` will do: accept NaN
    // only when sensitive, else accept nothing.
    if (vorn::detail::is_nan(expected_)) {
      out += nan_sensitive_ ? "is NaN" : "never matches";
      return;
    }
    out += "is approximately " + precise(expected_);
    // A negative tolerance only selects the comparison by units in the last place, so it is not
    // printed as an error bound.
    if (tolerance_ >= F(0)) out += " (absolute error <= " + precise(tolerance_) + ")";
  }
  void describe_negation(std::string& out) const {
    if (vorn::detail::is_nan(expected_)) {
      out += nan_sensitive_ ? "isn't NaN" : "is anything";
      return;
    }
    out += "isn't approximately " + precise(expected_);
    if (tolerance_ >= F(0)) out += " (absolute error > " + precise(tolerance_) + ")";
  }
  template <class V>
  void explain(const V& value, std::string& out) const {
    const F v = static_cast<F>(value);
    // Says nothing when a difference would not help: in the mode that counts units in the last
    // place, with a NaN on either side, or when the difference is infinite or undefined.
    if (tolerance_ < F(0) || vorn::detail::is_nan(v) || vorn::detail::is_nan(expected_) || !std::isfinite(v - expected_)) return;
    // The difference is signed, value minus expected. For 1.5 against DoubleNear(1.0, 0.25) it
    // reads "which is 0.5 from 1". An exact hit adds nothing.
    if (v - expected_ != F(0)) out += "which is " + precise(F(v - expected_)) + " from " + precise(expected_);
  }

 private:
  F expected_;
  bool nan_sensitive_;
  F tolerance_;
};
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// Takes floating-point types only, so IsNan() on an integer is refused when compiling. It accepts
// any NaN, with no expected value to compare.
struct IsNanMatcher {
  template <class V>
    requires std::is_floating_point_v<V>
  bool matches(const V& v) const {
    return vorn::detail::is_nan(v);
  }
  void describe(std::string& out) const { out += "is NaN"; }
  void describe_negation(std::string& out) const { out += "isn't NaN"; }
};

// Holds matchers of different types in a tuple and requires each to take the value's type. Tests
// run from left to right.
template <class... Ms>
class AllOfMatcher {
 public:
  explicit AllOfMatcher(Ms... ms) : ms_(std::move(ms)...) {}

  template <class V>
    requires(vorn::matcher_for<Ms, V> && ...)
  bool matches(const V& v) const {
    // The fold stops at the first matcher that fails, so later ones may rely on earlier ones: in
    // AllOf(NotNull(), Pointee(5)) the order is kept. With no matchers at all the result is true.
    return std::apply([&](const auto&... m) { return (static_cast<bool>(m.matches(v)) && ...); }, ms_);
  }
  void describe(std::string& out) const { join(out, " and ", false); }
  // The negation of "a and b" is "not a or not b", so both the joining word and each part change.
  // AllOf(Gt(1), Lt(5)) negated reads "(isn't > 1) or (isn't < 5)".
  void describe_negation(std::string& out) const { join(out, " or ", true); }
  // The first that fails says why, if it says anything.
  template <class V>
  void explain(const V& v, std::string& out) const {
    // Runs the matchers again to find the culprit. Once one has failed, `done` keeps the later
    // ones from being called, as in `matches`. If all match, nothing is written.
    bool done = false;
    const auto one = [&](const auto& m) {
      if (done || static_cast<bool>(m.matches(v))) return;
      done = true;
      out += internal::explain(m, v);
    };
    std::apply([&](const auto&... m) { (one(m), ...); }, ms_);
  }

 private:
  // Puts each part in brackets, so that nested combinations such as an AnyOf inside an AllOf stay
  // readable without ambiguity.
  void join(std::string& out, const char* word, bool negated) const {
    bool first = true;
    const auto one = [&](const auto& m) {
      if (!first) out += word;
      first = false;
      out += "(" + (negated ? internal::describe_negation(m) : internal::describe(m)) + ")";
    };
    std::apply([&](const auto&... m) { (one(m), ...); }, ms_);
  }

  std::tuple<Ms...> ms_;
};

// Like AllOfMatcher with the logic turned round. It has no `explain`, so a failed AnyOf reports
// only the description and the value.
template <class... Ms>
class AnyOfMatcher {
 public:
  explicit AnyOfMatcher(Ms... ms) : ms_(std::move(ms)...) {}

  template <class V>
    requires(vorn::matcher_for<Ms, V> && ...)
  bool matches(const V& v) const {
    // Stops at the first matcher that accepts the value. With no matchers the result is false.
    return std::apply([&](const auto&... m) { return (static_cast<bool>(m.matches(v)) || ...); }, ms_);
  }
  void describe(std::string& out) const { join(out, " or ", false); }
  // "a or b" negates to "not a and not b", hence the other joining word.
  void describe_negation(std::string& out) const { join(out, " and ", true); }

 private:
  void join(std::string& out, const char* word, bool negated) const {
    bool first = true;
    const auto one = [&](const auto& m) {
      if (!first) out += word;
      first = false;
      out += "(" + (negated ? internal::describe_negation(m) : internal::describe(m)) + ")";
    };
    std::apply([&](const auto&... m) { (one(m), ...); }, ms_);
  }

  std::tuple<Ms...> ms_;
};

// Turns the result round and swaps the two descriptions, so Not(Not(m)) describes itself just as
// `m` does.
template <class M>
class NotMatcher {
 public:
  explicit NotMatcher(M m) : m_(std::move(m)) {}

  template <class V>
    requires vorn::matcher_for<M, V>
  bool matches(const V& v) const {
    return !static_cast<bool>(m_.matches(v));
  }
  void describe(std::string& out) const { out += internal::describe_negation(m_); }
  void describe_negation(std::string& out) const { m_.describe(out); }
  template <class V>
  void explain(const V& v, std::string& out) const {
    // The inner explanation is passed on unchanged. It speaks of the value and not of the verdict:
    // Not(Contains(1)) on {1} fails and says "whose element #0 matches".
    out += internal::explain(m_, v);
  }

 private:
  M m_;
};

// A built-in array of known size, or a type whose `begin()` and `end()` can be called on a const
// object. A pointer is not a range, as its length is unknown.
template <class V>
concept Range = std::is_bounded_array_v<V> || requires(const V& v) {
  v.begin();
  v.end();
};

// The element type by which the container matchers choose and check their inner matchers.
template <class V>
using ElementOf = typename vorn::detail::RangeElement<V>::type;

inline std::string count_text(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " element" : " elements");
}

// ElementsAre and ElementsAreArray: matchers in a vector, all of one type
// (type-erased when they differ).
template <class M>
class ElementsAreMatcher {
 public:
  // The order of the vector is the expected order of the elements. An empty vector matches only an
  // empty range.
  explicit ElementsAreMatcher(std::vector<M> ms) : ms_(std::move(ms)) {}

  template <Range V>
    requires vorn::matcher_for<M, ElementOf<V>>
  bool matches(const V& v) const {
    // The count has to be compared first. `first_mismatch` indexes `ms_` once per element without
    // a bounds check, so three elements against two matchers would read past the end. The range is
    // walked twice, so it has to allow more than one pass.
    return vorn::detail::count_elements(v) == ms_.size() && first_mismatch(v) == ms_.size();
  }
  void describe(std::string& out) const {
    if (ms_.empty()) {
      out += "is empty";
    } else if (ms_.size() == 1) {
      out += "has 1 element that " + internal::describe(ms_[0]);
    } else {
      out += "has " + count_text(ms_.size()) + " where\n";
      // The right-hand part is put in brackets so that it is a std::string before the separator is
      // added; two character pointers cannot be added. The separator is left out before the first
      // line.
      for (std::size_t i = 0; i < ms_.size(); ++i)
        out += (i ? ",\n" : "") + ("element #" + std::to_string(i) + " ") + internal::describe(ms_[i]);
    }
  }
  void describe_negation(std::string& out) const {
    if (ms_.empty()) {
      out += "isn't empty";
      return;
    }
    // One differing element is enough to fail, so the parts are joined with "or" and each matcher
    // gives its negation.
    out += "doesn't have " + count_text(ms_.size()) + ", or\n";
    for (std::size_t i = 0; i < ms_.size(); ++i)
      out += (i ? ", or\n" : "") + ("element #" + std::to_string(i) + " ") + internal::describe_negation(ms_[i]);
  }
  template <Range V>
  void explain(const V& v, std::string& out) const {
    const std::size_t n = vorn::detail::count_elements(v);
    // With different counts the elements cannot be set against each other, so only the size is
    // told. An empty range adds nothing at all.
    if (n != ms_.size()) {
      if (n != 0) out += "which has " + count_text(n);
      return;
    }
    const std::size_t at = first_mismatch(v);
    std::size_t i = 0;
    for (const auto& element : v) {
      // When all elements match, `at` equals the size and this is never true, so a full match
      // explains nothing. Otherwise it names the first mismatch, counted from 0, and adds that
      // matcher's own reason.
      if (i == at) {
        out += "whose element #" + std::to_string(at) + " doesn't match" + then(internal::explain(ms_[at], element));
        return;
      }
      ++i;
    }
  }

 private:
  // The index of the first element its matcher refuses, or `ms_.size()` when there is none. The
  // caller has to have checked that there are as many elements as matchers.
  template <class V>
  std::size_t first_mismatch(const V& v) const {
    std::size_t i = 0;
    for (const auto& element : v) {
      if (!static_cast<bool>(ms_[i].matches(element))) return i;
      ++i;
    }
    return ms_.size();
  }

  std::vector<M> ms_;
};

// Matches when elements and matchers can be paired one to one in some order. Element tests fill a
// table once, and `vorn::detail::pair_elements` finds the pairing from it.
template <class M>
class UnorderedElementsAreMatcher {
 public:
  explicit UnorderedElementsAreMatcher(std::vector<M> ms) : ms_(std::move(ms)) {}

  template <Range V>
    requires vorn::matcher_for<M, ElementOf<V>>
  bool matches(const V& v) const {
    const std::size_t n = vorn::detail::count_elements(v);
    if (n != ms_.size()) return false;
    // Taking the first matcher that fits is not enough. For {1, 2} against Gt(0) and Eq(1),
    // element 1 fits both, but 2 fits only Gt(0), so 1 has to be left for Eq(1). The counts are
    // equal here, so once each matcher has an element no element is left over.
    for (std::size_t p : pairing(v, n))
      if (p == vorn::detail::unpaired) return false;
    return true;
  }
  void describe(std::string& out) const {
    if (ms_.empty()) {
      out += "is empty";
    } else if (ms_.size() == 1) {
      out += "has 1 element and that element " + internal::describe(ms_[0]);
    } else {
      out += "has " + count_text(ms_.size()) + " and there exists some permutation of elements such that:\n";
      // The numbers count the matchers as written. They do not say which position in the range has
      // to hold the match.
      for (std::size_t i = 0; i < ms_.size(); ++i)
        out += (i ? ", and\n" : "") + (" - element #" + std::to_string(i) + " ") + internal::describe(ms_[i]);
    }
  }
  void describe_negation(std::string& out) const {
    if (ms_.empty()) {
      out += "isn't empty";
    } else if (ms_.size() == 1) {
      out += "doesn't have 1 element, or has 1 element that " + internal::describe_negation(ms_[0]);
    } else {
      out += "doesn't have " + count_text(ms_.size()) +
             ", or there exists no permutation of elements such that:\n";
      // Uses the plain descriptions though this is the negation: "no permutation ... such that"
      // already denies the whole list.
      for (std::size_t i = 0; i < ms_.size(); ++i)
        out += (i ? ", and\n" : "") + (" - element #" + std::to_string(i) + " ") + internal::describe(ms_[i]);
    }
  }
  template <Range V>
  void explain(const V& v, std::string& out) const {
    const std::size_t n = vorn::detail::count_elements(v);
    if (n != ms_.size()) {
      if (n != 0) out += "which has " + count_text(n);
      return;
    }
    const std::size_t m = ms_.size();
    // One flat table with a row per element and a column per matcher: `fits[e * m + j]` tells
    // whether matcher j accepts element e. With 3 matchers, element 2 and matcher 1 share index 7.
    const std::vector<char> fits = table(v, n);
    // First the matchers that match no element and the elements that no
    // matcher matches; when there are none, the largest pairing.
    std::string matchers;
    // Looks down each column. A matcher that fits no element rules out a full pairing on its own,
    // so it is the clearest reason to give.
    for (std::size_t j = 0; j < m; ++j) {
      bool any = false;
      for (std::size_t e = 0; e < n; ++e) any = any || fits[e * m + j];
      if (!any) matchers += "\nmatcher #" + std::to_string(j) + ": " + internal::describe(ms_[j]);
    }
    std::string elements;
    std::size_t e = 0;
    // Looks along each row. The range itself is walked with `e` beside it, because the element has
    // to be printed and the range need not support indexing.
    for (const auto& element : v) {
      bool any = false;
      for (std::size_t j = 0; j < m; ++j) any = any || fits[e * m + j];
      if (!any) elements += "\nelement #" + std::to_string(e) + ": " + shown(element);
      ++e;
    }
    if (!matchers.empty()) out += "where the following matchers don't match any elements:" + matchers;
    if (!elements.empty()) {
      // The second list continues the sentence when the first was written, and starts it when it
      // was not.
      out += matchers.empty() ? "where" : "\nand where";
      out += " the following elements don't match any matchers:" + elements;
    }
    if (!matchers.empty() || !elements.empty()) return;
    // Indexed by matcher and holding the element paired with it, or `unpaired`. It is turned round
    // into `matcher_of` next, so that the output can follow the order of the elements.
    const std::vector<std::size_t> element_of = vorn::detail::pair_elements(fits, n, m);
    std::vector<std::size_t> matcher_of(n, vorn::detail::unpaired);
    std::size_t pairs = 0;
    for (std::size_t j = 0; j < m; ++j) {
      if (element_of[j] == vorn::detail::unpaired) continue;
      matcher_of[element_of[j]] = j;
      ++pairs;
    }
    if (pairs == m) {
      // A match: the pairing found, when there is more than one to pair.
      if (m < 2) return;
      out += "where:";
      for (std::size_t i = 0; i < n; ++i)
        out += (i ? ",\n" : "\n") + (" - element #" + std::to_string(i) + " is matched by matcher #" +
                                     std::to_string(matcher_of[i]));
      return;
    }
    // Reached when each side has candidates but they compete. For {1, 2, 3} against Eq(1), Eq(1)
    // and Gt(0), both Eq(1) want element 0, while 2 and 3 both need Gt(0), so at best 2 of 3 are
    // paired.
    out += "where no permutation of the elements can satisfy all matchers, and the closest match is " +
           std::to_string(pairs) + " of " + std::to_string(m) + " matchers with the pairings:\n{";
    bool first = true;
    for (std::size_t i = 0; i < n; ++i) {
      if (matcher_of[i] == vorn::detail::unpaired) continue;
      out += first ? "\n" : ",\n";
      first = false;
      out += "  (element #" + std::to_string(i) + ", matcher #" + std::to_string(matcher_of[i]) + ")";
    }
    out += "\n}";
  }

 private:
  // Asks each matcher about each element, n times m calls without stopping early, since the
  // pairing needs to know all possible fits and not just the first.
  template <class V>
  std::vector<char> table(const V& v, std::size_t n) const {
    const std::size_t m = ms_.size();
    std::vector<char> fits(n * m, 0);
    std::size_t e = 0;
    for (const auto& element : v) {
      for (std::size_t j = 0; j < m; ++j) fits[e * m + j] = static_cast<bool>(ms_[j].matches(element)) ? 1 : 0;
      ++e;
    }
    return fits;
  }
  // The result has one entry per matcher, so `matches` can look for a matcher that got no element.
  template <class V>
  std::vector<std::size_t> pairing(const V& v, std::size_t n) const {
    return vorn::detail::pair_elements(table(v, n), n, ms_.size());
  }

  std::vector<M> ms_;
};

// Contains(m).Times(n): the number of elements that match `m` matches `n`.
template <class M, class N>
class ContainsTimesMatcher {
 public:
  // Made by `ContainsMatcher::Times`. `m` tests the elements; `n` tests how many of them passed.
  ContainsTimesMatcher(M m, N n) : m_(std::move(m)), n_(std::move(n)) {}

  template <Range V>
    requires vorn::matcher_for<M, ElementOf<V>> && vorn::matcher_for<N, std::size_t>
  bool matches(const V& v) const {
    // The whole range is counted, with no early stop, since `n` may be an upper bound such as
    // Le(2) or ask for zero.
    return static_cast<bool>(n_.matches(matching(v).size()));
  }
  void describe(std::string& out) const {
    out += "quantity of elements that match " + internal::describe(m_) + " " + internal::describe(n_);
  }
  void describe_negation(std::string& out) const {
    // Only the quantity is negated; the element matcher keeps its plain words, because "not
    // exactly two that match" still speaks of those that match.
    out += "quantity of elements that match " + internal::describe(m_) + " " + internal::describe_negation(n_);
  }
  template <Range V>
  void explain(const V& v, std::string& out) const {
    const std::vector<std::size_t> at = matching(v);
    const bool ok = static_cast<bool>(n_.matches(at.size()));
    if (at.empty()) {
      out += "has no element that matches";
    } else if (at.size() == 1) {
      out += "whose element #" + std::to_string(at[0]) + " matches";
    } else {
      out += "whose elements (";
      for (std::size_t i = 0; i < at.size(); ++i) out += (i ? ", " : "") + std::to_string(at[i]);
      out += ") match";
    }
    // "but" marks a contrast between elements that did match and a count that did not. For {1, 2,
    // 1} and Contains(1).Times(3) the text is "whose elements (0, 2) match but whose match
    // quantity of 2 does not match". With no matching element it is always "and".
    out += (ok || at.empty() ? " and" : " but");
    out += " whose match quantity of " + std::to_string(at.size()) + (ok ? " matches" : " does not match");
  }

 private:
  // The indices of the accepted elements, in order. Their number is the quantity tested, and the
  // indices serve the explanation.
  template <class V>
  std::vector<std::size_t> matching(const V& v) const {
    std::vector<std::size_t> at;
    std::size_t i = 0;
    for (const auto& element : v) {
      if (static_cast<bool>(m_.matches(element))) at.push_back(i);
      ++i;
    }
    return at;
  }

  M m_;
  N n_;
};

// Matches when at least one element is accepted. An empty range never matches.
template <class M>
class ContainsMatcher {
 public:
  explicit ContainsMatcher(M m) : m_(std::move(m)) {}

  template <class N>
  auto Times(N&& n) const {
    // `n` appears twice, but decltype does not evaluate its operand, so it is forwarded only once.
    // `as_matcher` is only declared above; its return type is deduced when this template is
    // instantiated, by which time its definition further down has been seen. `m_` is copied, so
    // the original Contains can be used again.
    return ContainsTimesMatcher<M, decltype(as_matcher(static_cast<N&&>(n)))>(m_, as_matcher(static_cast<N&&>(n)));
  }

  template <Range V>
    requires vorn::matcher_for<M, ElementOf<V>>
  bool matches(const V& v) const {
    return first(v, true) != npos;
  }
  void describe(std::string& out) const { out += "contains at least one element that " + internal::describe(m_); }
  void describe_negation(std::string& out) const {
    out += "doesn't contain any element that " + internal::describe(m_);
  }
  template <Range V>
  void explain(const V& v, std::string& out) const {
    const std::size_t at = first(v, true);
    // Writes only when there is a match. That serves Not(Contains(m)), where the matching element
    // is the reason for the failure.
    if (at != npos) out += "whose element #" + std::to_string(at) + " matches";
  }

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  // The index of the first element whose result equals `matching`, or `npos` when there is none.
  template <class V>
  std::size_t first(const V& v, bool matching) const {
    std::size_t i = 0;
    for (const auto& element : v) {
      if (static_cast<bool>(m_.matches(element)) == matching) return i;
      ++i;
    }
    return npos;
  }

  M m_;
};

// Matches when no element is refused, so an empty range matches. Pair it with Not(IsEmpty()) where
// that is not wanted.
template <class M>
class EachMatcher {
 public:
  explicit EachMatcher(M m) : m_(std::move(m)) {}

  template <Range V>
    requires vorn::matcher_for<M, ElementOf<V>>
  bool matches(const V& v) const {
    for (const auto& element : v)
      if (!static_cast<bool>(m_.matches(element))) return false;
    return true;
  }
  void describe(std::string& out) const { out += "only contains elements that " + internal::describe(m_); }
  void describe_negation(std::string& out) const {
    out += "contains some element that " + internal::describe_negation(m_);
  }
  template <Range V>
  void explain(const V& v, std::string& out) const {
    // Looks for the first refused element again. A range that matches runs to the end and adds
    // nothing.
    std::size_t i = 0;
    for (const auto& element : v) {
      if (!static_cast<bool>(m_.matches(element))) {
        out += "whose element #" + std::to_string(i) + " doesn't match" + then(internal::explain(m_, element));
        return;
      }
      ++i;
    }
  }

 private:
  M m_;
};

// Counts the elements and does not call `empty()`, so built-in arrays and ranges without that
// member work too.
struct IsEmptyMatcher {
  template <Range V>
  bool matches(const V& v) const {
    return vorn::detail::count_elements(v) == 0;
  }
  void describe(std::string& out) const { out += "is empty"; }
  void describe_negation(std::string& out) const { out += "isn't empty"; }
  template <Range V>
  void explain(const V& v, std::string& out) const {
    const std::size_t n = vorn::detail::count_elements(v);
    if (n != 0) out += "whose size is " + std::to_string(n);
  }
};

// Needs a `size()` member, unlike DistanceMatcher, which measures any range. A plain number works
// as the argument because `as_matcher` turns it into an equality.
template <class M>
class SizeIsMatcher {
 public:
  explicit SizeIsMatcher(M m) : m_(std::move(m)) {}

  template <class V>
    requires requires(const V& v) { v.size(); } && vorn::matcher_for<M, std::size_t>
  bool matches(const V& v) const {
    // The size is cast to std::size_t, whatever type `size()` returns, so the inner matcher has
    // one type to deal with, the one named in the constraint.
    return static_cast<bool>(m_.matches(static_cast<std::size_t>(v.size())));
  }
  void describe(std::string& out) const { out += "size " + internal::describe(m_); }
  void describe_negation(std::string& out) const { out += "size " + internal::describe_negation(m_); }
  template <class V>
  void explain(const V& v, std::string& out) const {
    const auto n = static_cast<std::size_t>(v.size());
    // Tells the size for either verdict. SizeIs(2) on three elements gives "whose size 3 doesn't
    // match".
    out += "whose size " + std::to_string(n) + (static_cast<bool>(m_.matches(n)) ? " matches" : " doesn't match") +
           then(internal::explain(m_, n));
  }

 private:
  M m_;
};

// Works for raw and smart pointers: the type has to convert to bool and support `*`. The inner
// matcher is checked against the type pointed to, without const or reference.
template <class M>
class PointeeMatcher {
 public:
  explicit PointeeMatcher(M m) : m_(std::move(m)) {}

  template <class P>
    requires requires(const P& p) { static_cast<bool>(p); } &&
             vorn::matcher_for<M, std::remove_cvref_t<decltype(*std::declval<const P&>())>>
  bool matches(const P& p) const {
    // The null test guards the dereference. A null pointer never matches, so Not(Pointee(m))
    // accepts it.
    return static_cast<bool>(p) && static_cast<bool>(m_.matches(*p));
  }
  void describe(std::string& out) const { out += "points to a value that " + internal::describe(m_); }
  void describe_negation(std::string& out) const {
    out += "does not point to a value that " + internal::describe(m_);
  }
  template <class P>
  void explain(const P& p, std::string& out) const {
    // Null has nothing to show beyond the printed pointer, and must not be dereferenced below.
    if (!static_cast<bool>(p)) return;
    using T = std::remove_cvref_t<decltype(*p)>;
    out += "which points to " + shown(*p) + type_suffix<T>() + then(internal::explain(m_, *p));
  }

 private:
  M m_;
};

// Built like PointeeMatcher, with the wording of an optional value; it also speaks up when there
// is no value.
template <class M>
class OptionalMatcher {
 public:
  explicit OptionalMatcher(M m) : m_(std::move(m)) {}

  template <class O>
    requires requires(const O& o) { static_cast<bool>(o); } &&
             vorn::matcher_for<M, std::remove_cvref_t<decltype(*std::declval<const O&>())>>
  bool matches(const O& o) const {
    // Reads `*o` only when there is a value, so an empty optional does not match, even with `_` as
    // the inner matcher.
    return static_cast<bool>(o) && static_cast<bool>(m_.matches(*o));
  }
  void describe(std::string& out) const { out += "value " + internal::describe(m_); }
  void describe_negation(std::string& out) const { out += "value " + internal::describe_negation(m_); }
  template <class O>
  void explain(const O& o, std::string& out) const {
    if (!static_cast<bool>(o)) {
      out += "which is not engaged";
      return;
    }
    out += "whose value " + shown(*o) + (static_cast<bool>(m_.matches(*o)) ? " matches" : " doesn't match") +
           then(internal::explain(m_, *o));
  }

 private:
  M m_;
};

// Applies a matcher to one part of an object. `Get` is a pointer to member; `Call` tells whether
// it is a function to call (Property) or data to read (Field).
template <class Get, class M, bool Call>
class MemberMatcher {
 public:
  MemberMatcher(std::string name, Get get, M m) : name_(std::move(name)), get_(get), m_(std::move(m)) {}

  template <class V>
    requires vorn::matcher_for<M, vorn::detail::MemberOf<Call, V, Get>>
  bool matches(const V& v) const {
    return static_cast<bool>(m_.matches(vorn::detail::read_member<Call>(v, get_)));
  }
  // The two pointer overloads let the same matcher be used on objects and on pointers to them.
  // Null does not match, and a live pointer is followed to the overload for objects.
  template <class V>
    requires vorn::matcher_for<M, vorn::detail::MemberOf<Call, V, Get>>
  bool matches(const V* v) const {
    return v != nullptr && matches(*v);
  }
  template <class V>
    requires vorn::matcher_for<M, vorn::detail::MemberOf<Call, V, Get>>
  bool matches(V* v) const {
    return v != nullptr && matches(*v);
  }
  void describe(std::string& out) const { out += "is an object whose " + what() + " " + internal::describe(m_); }
  void describe_negation(std::string& out) const {
    out += "is an object whose " + what() + " " + internal::describe_negation(m_);
  }
  template <class V>
  void explain(const V& v, std::string& out) const {
    // A pointer writes its lead-in and then explains the object it points to, giving for instance
    // "which points to an object whose field `x` is 3 (of type int)". Null adds nothing.
    if constexpr (std::is_pointer_v<V>) {
      if (v == nullptr) return;
      out += "which points to an object ";
      std::string inner;
      explain(*v, inner);
      out += inner;
    } else {
      // If the read yields a temporary, as a property returned by value may, binding it to a const
      // reference keeps it alive until the end of the block, through the printing and the inner
      // explanation.
      const auto& part = vorn::detail::read_member<Call>(v, get_);
      out += "whose " + what() + " is " + shown(part) +
             type_suffix<std::remove_cvref_t<decltype(part)>>() + then(internal::explain(m_, part));
    }
  }

 private:
  // Without a name it reads "given field" or "given property"; with the name x it reads "field
  // `x`" or "property `x`".
  std::string what() const {
    const char* kind = Call ? "property" : "field";
    return name_.empty() ? std::string("given ") + kind : std::string(kind) + " `" + name_ + "`";
  }

  std::string name_;
  Get get_;
  M m_;
};

// Matches `first` and `second` each with a matcher of its own. It needs only members of those
// names, so it fits std::pair and the entries of a map.
template <class M1, class M2>
class PairMatcher {
 public:
  PairMatcher(M1 first, M2 second) : first_(std::move(first)), second_(std::move(second)) {}

  template <class V>
    requires vorn::matcher_for<M1, std::remove_cvref_t<decltype(std::declval<const V&>().first)>> &&
             vorn::matcher_for<M2, std::remove_cvref_t<decltype(std::declval<const V&>().second)>>
  bool matches(const V& v) const {
    return static_cast<bool>(first_.matches(v.first)) && static_cast<bool>(second_.matches(v.second));
  }
  void describe(std::string& out) const {
    out += "has a first field that " + internal::describe(first_) + ", and has a second field that " +
           internal::describe(second_);
  }
  void describe_negation(std::string& out) const {
    // "or" because one failing half is enough to fail the pair.
    out += "has a first field that " + internal::describe_negation(first_) + ", or has a second field that " +
           internal::describe_negation(second_);
  }
  template <class V>
  void explain(const V& v, std::string& out) const {
    // Follows the order of `matches` and reports the first half that fails. When both fail, only
    // the first is explained.
    if (!static_cast<bool>(first_.matches(v.first)))
      out += "whose first field does not match" + then(internal::explain(first_, v.first));
    else if (!static_cast<bool>(second_.matches(v.second)))
      out += "whose second field does not match" + then(internal::explain(second_, v.second));
    else
      out += "whose both fields match";
  }

 private:
  M1 first_;
  M2 second_;
};

// Looks at `first` alone, which makes it useful on the elements of a map: Contains(Key(5)) asks
// whether some entry has the key 5.
template <class M>
class KeyMatcher {
 public:
  explicit KeyMatcher(M m) : m_(std::move(m)) {}

  template <class V>
    requires vorn::matcher_for<M, std::remove_cvref_t<decltype(std::declval<const V&>().first)>>
  bool matches(const V& v) const {
    return static_cast<bool>(m_.matches(v.first));
  }
  void describe(std::string& out) const { out += "has a key that " + internal::describe(m_); }
  void describe_negation(std::string& out) const { out += "doesn't have a key that " + internal::describe(m_); }

 private:
  M m_;
};

// The value equals `expected` as a container; the explanation names the
// elements of each that the other lacks.
template <class C>
class ContainerEqMatcher {
 public:
  explicit ContainerEqMatcher(C expected) : expected_(std::move(expected)) {}

  // Needs an `==` between the value and the expected container. That operator decides the match;
  // the element search below serves only the explanation.
  template <Range V>
    requires requires(const V& v, const C& c) { static_cast<bool>(v == c); }
  bool matches(const V& v) const {
    return static_cast<bool>(v == expected_);
  }
  void describe(std::string& out) const { out += "equals " + shown(expected_); }
  void describe_negation(std::string& out) const { out += "does not equal " + shown(expected_); }
  template <Range V>
  void explain(const V& v, std::string& out) const {
    // The same search in both directions: what the value has beyond the expected, and what it
    // lacks. Order and repetition are not compared, so {2, 1} against {1, 2} fails with no
    // explanation.
    const std::string extra = missing_from(v, expected_);
    const std::string missing = missing_from(expected_, v);
    if (!extra.empty()) out += "which has these unexpected elements: " + extra;
    if (!missing.empty())
      out += (extra.empty() ? "which doesn't have these expected elements: "
                            : ",\nand doesn't have these expected elements: ") + missing;
  }

 private:
  // Compares each element of `from` with those of `in` using `==` only, so the elements need
  // neither an order nor a hash. The cost grows with the product of the two sizes. An element that
  // occurs twice and is absent from `in` is listed twice.
  template <class A, class B>
  static std::string missing_from(const A& from, const B& in) {
    std::string out;
    for (const auto& x : from) {
      bool found = false;
      for (const auto& y : in)
        if (static_cast<bool>(x == y)) found = true;
      if (!found) out += (out.empty() ? "" : ", ") + shown(x);
    }
    return out;
  }

  // A copy, or the moved-in container itself, so the caller's may go out of scope.
  C expected_;
};

// Like SizeIsMatcher, but counts the range from begin to end, so types without `size()` and
// built-in arrays can be measured.
template <class M>
class DistanceMatcher {
 public:
  explicit DistanceMatcher(M m) : m_(std::move(m)) {}

  template <Range V>
    requires vorn::matcher_for<M, std::size_t>
  bool matches(const V& v) const {
    return static_cast<bool>(m_.matches(vorn::detail::count_elements(v)));
  }
  void describe(std::string& out) const {
    out += "distance between begin() and end() " + internal::describe(m_);
  }
  void describe_negation(std::string& out) const {
    out += "distance between begin() and end() " + internal::describe_negation(m_);
  }
  template <Range V>
  void explain(const V& v, std::string& out) const {
    const std::size_t n = vorn::detail::count_elements(v);
    out += "whose distance between begin() and end() " + std::to_string(n) +
           (static_cast<bool>(m_.matches(n)) ? " matches" : " doesn't match") + then(internal::explain(m_, n));
  }

 private:
  M m_;
};

// IsSupersetOf and IsSubsetOf: each matcher paired with an element of its
// own, or each element with a matcher of its own.
template <class M>
class SetMatcher {
 public:
  // `superset` chooses which side has to be used up by the pairing: the matchers when true, the
  // elements when false.
  SetMatcher(std::vector<M> ms, bool superset) : ms_(std::move(ms)), superset_(superset) {}

  template <Range V>
    requires vorn::matcher_for<M, ElementOf<V>>
  bool matches(const V& v) const {
    const std::size_t n = vorn::detail::count_elements(v);
    // For a superset {1, 2, 3} with matchers 1 and 3 gives 2 pairs, and 2 are needed, so the extra
    // element is no matter. For a subset the pairs have to equal the number of elements. Repeats
    // count: {1} is no superset of {1, 1}, since one element can be paired only once. With nothing
    // to pair on the needed side the match succeeds.
    return pairs(vorn::detail::pair_elements(table(v, n), n, ms_.size())) == (superset_ ? ms_.size() : n);
  }
  void describe(std::string& out) const { words(out, superset_ ? "a surjection" : "an injection"); }
  void describe_negation(std::string& out) const { words(out, superset_ ? "no surjection" : "no injection"); }
  template <Range V>
  void explain(const V& v, std::string& out) const {
    const std::size_t n = vorn::detail::count_elements(v);
    const std::size_t m = ms_.size();
    const std::vector<char> fits = table(v, n);
    // Collects the entries on the needed side that have no candidate at all. The other side is not
    // reported, as it may have some left over.
    std::string lonely;
    if (superset_) {
      for (std::size_t j = 0; j < m; ++j) {
        bool any = false;
        for (std::size_t e = 0; e < n; ++e) any = any || fits[e * m + j];
        if (!any) lonely += "\nmatcher #" + std::to_string(j) + ": " + internal::describe(ms_[j]);
      }
      if (!lonely.empty()) {
        out += "where the following matchers don't match any elements:" + lonely;
        return;
      }
    } else {
      std::size_t e = 0;
      for (const auto& element : v) {
        bool any = false;
        for (std::size_t j = 0; j < m; ++j) any = any || fits[e * m + j];
        if (!any) lonely += "\nelement #" + std::to_string(e) + ": " + shown(element);
        ++e;
      }
      if (!lonely.empty()) {
        out += "where the following elements don't match any matchers:" + lonely;
        return;
      }
    }
    const std::vector<std::size_t> element_of = vorn::detail::pair_elements(fits, n, m);
    std::vector<std::size_t> matcher_of(n, vorn::detail::unpaired);
    for (std::size_t j = 0; j < m; ++j)
      if (element_of[j] != vorn::detail::unpaired) matcher_of[element_of[j]] = j;
    const std::size_t paired = pairs(element_of);
    // The same target as in `matches`, so the explanation and the verdict agree.
    const std::size_t wanted = superset_ ? m : n;
    if (paired == wanted) {
      // The pairing found, when there is more than one matcher to pair.
      if (m < 2) return;
      out += "where:";
      bool first = true;
      for (std::size_t e = 0; e < n; ++e) {
        // A superset may leave elements without a matcher even when it matches; they are passed
        // over.
        if (matcher_of[e] == vorn::detail::unpaired) continue;
        out += first ? "\n" : ",\n";
        first = false;
        out += " - element #" + std::to_string(e) + " is matched by matcher #" + std::to_string(matcher_of[e]);
      }
      return;
    }
    // Here each needed entry has a candidate, but too few are left to go round. For {1, 2} and
    // IsSupersetOf({1, 1}) both matchers want element 0, which gives 1 of 2.
    out += "where no permutation of the elements can satisfy all matchers, and the closest match is " +
           std::to_string(paired) + " of " + std::to_string(m) + " matchers with the pairings:\n{";
    bool first = true;
    for (std::size_t e = 0; e < n; ++e) {
      if (matcher_of[e] == vorn::detail::unpaired) continue;
      out += first ? "\n" : ",\n";
      first = false;
      out += "  (element #" + std::to_string(e) + ", matcher #" + std::to_string(matcher_of[e]) + ")";
    }
    out += "\n}";
  }

 private:
  // Only the opening words differ between the description and its negation. The list of
  // requirements stays positive, because the opening already says whether such a pairing exists.
  void words(std::string& out, const char* kind) const {
    out += kind;
    out += " from elements to requirements exists such that:";
    for (const M& m : ms_) out += "\n - an element " + internal::describe(m);
  }
  // Counts the matchers that were given an element, which is also the number of pairs.
  static std::size_t pairs(const std::vector<std::size_t>& element_of) {
    std::size_t n = 0;
    for (std::size_t e : element_of) n += e != vorn::detail::unpaired ? 1 : 0;
    return n;
  }
  // Laid out as `pair_elements` expects it: one row of `ms_.size()` cells per element.
  template <class V>
  std::vector<char> table(const V& v, std::size_t n) const {
    const std::size_t m = ms_.size();
    std::vector<char> fits(n * m, 0);
    std::size_t e = 0;
    for (const auto& element : v) {
      for (std::size_t j = 0; j < m; ++j) fits[e * m + j] = static_cast<bool>(ms_[j].matches(element)) ? 1 : 0;
      ++e;
    }
    return fits;
  }

  std::vector<M> ms_;
  bool superset_;
};

// Matches a sorted copy, so the value itself is left as it was. Elements have to be copyable and
// have `<`. The inner matcher sees a std::vector, whatever the original container, and has to
// accept that type.
template <class M>
class WhenSortedMatcher {
 public:
  explicit WhenSortedMatcher(M m) : m_(std::move(m)) {}

  template <Range V>
    requires vorn::matcher_for<M, std::vector<ElementOf<V>>>
  bool matches(const V& v) const {
    return static_cast<bool>(m_.matches(sorted(v)));
  }
  void describe(std::string& out) const { out += "(when sorted) " + internal::describe(m_); }
  void describe_negation(std::string& out) const { out += "(when sorted) " + internal::describe_negation(m_); }
  template <Range V>
  void explain(const V& v, std::string& out) const {
    // Sorts a second copy for the message, so the reader can find the positions that the inner
    // explanation names.
    const auto s = sorted(v);
    out += "which is " + shown(s) + " when sorted" + then(internal::explain(m_, s));
  }

 private:
  template <class V>
  static std::vector<ElementOf<V>> sorted(const V& v) {
    std::vector<ElementOf<V>> s(std::begin(v), std::end(v));
    std::sort(s.begin(), s.end());
    return s;
  }

  M m_;
};

// Applies a callable to the value and matches the result. The callable is kept const, so its call
// operator has to be const, and it runs again for an explanation, so it should give the same
// result each time.
template <class F, class M>
class ResultOfMatcher {
 public:
  ResultOfMatcher(std::string name, F f, M m) : name_(std::move(name)), f_(std::move(f)), m_(std::move(m)) {}

  template <class V>
    requires vorn::matcher_for<M, std::remove_cvref_t<std::invoke_result_t<const F&, const V&>>>
  bool matches(const V& v) const {
    // std::invoke also takes a pointer to member as the callable.
    return static_cast<bool>(m_.matches(std::invoke(f_, v)));
  }
  void describe(std::string& out) const { out += lead() + internal::describe(m_); }
  void describe_negation(std::string& out) const { out += lead() + internal::describe_negation(m_); }
  template <class V>
  void explain(const V& v, std::string& out) const {
    // A result returned by value lives on through this reference; one returned by reference is not
    // copied.
    const auto& r = std::invoke(f_, v);
    out += (name_.empty() ? "which is mapped by the given callable to " : "whose " + name_ + " is ") + shown(r) +
           type_suffix<std::remove_cvref_t<decltype(r)>>() + then(internal::explain(m_, r));
  }

 private:
  std::string lead() const {
    return name_.empty() ? "is mapped by the given callable to a value that " : "whose " + name_ + " ";
  }

  std::string name_;
  F f_;
  M m_;
};

// A matcher of two values (a std::tuple or a std::pair of them), for
// Pointwise and UnorderedPointwise: Eq(), Lt(), DoubleNear(e), ...
template <Op op>
struct PairRelationMatcher {
  template <class P>
    requires requires(const P& p) {
      std::get<0>(p);
      std::get<1>(p);
    }
  // The second value becomes the expected one and the first is tested against it, so Lt() means
  // first < second. Going through ComparisonMatcher keeps its rule for mixed signed and unsigned
  // integers.
  bool matches(const P& p) const {
    return ComparisonMatcher<op, std::remove_cvref_t<decltype(std::get<1>(p))>>(std::get<1>(p)).matches(std::get<0>(p));
  }
  void describe(std::string& out) const { out += words(false); }
  void describe_negation(std::string& out) const { out += words(true); }

 private:
  static std::string words(bool negated) {
    // Plural, because the sentence before it names two things, as in "each value and its
    // corresponding value in {...} are an equal pair".
    const std::string are = negated ? "aren't " : "are ";
    if constexpr (op == Op::eq) return are + "an equal pair";
    else if constexpr (op == Op::ne) return are + "an unequal pair";
    else if constexpr (op == Op::lt) return are + "a pair where the first < the second";
    else if constexpr (op == Op::le) return are + "a pair where the first <= the second";
    else if constexpr (op == Op::gt) return are + "a pair where the first > the second";
    else return are + "a pair where the first >= the second";
  }
};

// The floating-point comparison for pairs. It carries only the settings; the expected value comes
// with each pair.
template <class F>
struct PairNearMatcher {
  bool nan_sensitive;
  F tolerance;  // < 0: 4 units in the last place

  template <class P>
    requires requires(const P& p) {
      std::get<0>(p);
      std::get<1>(p);
    }
  bool matches(const P& p) const {
    return near(p).matches(std::get<1>(p));
  }
  void describe(std::string& out) const { out += "are an almost-equal pair"; }
  void describe_negation(std::string& out) const { out += "aren't an almost-equal pair"; }
  template <class P>
  void explain(const P& p, std::string& out) const {
    // The explanation measures the second from the first: for (1.0, 1.5) it reads "which is 0.5
    // from 1".
    near(p).explain(std::get<1>(p), out);
  }

 private:
  // Makes a matcher around the first value of the pair. Both values end up as F, the first here
  // and the second inside `matches`.
  template <class P>
  FloatingEqMatcher<F> near(const P& p) const {
    return {static_cast<F>(std::get<0>(p)), nan_sensitive, tolerance};
  }
};

// Each element with the element of `rhs` at its index.
template <class T, class R>
class PointwiseMatcher {
 public:
  PointwiseMatcher(T tuple_matcher, R rhs) : m_(std::move(tuple_matcher)), rhs_(std::move(rhs)) {}

  // Pairs are tuples of references, so no element is copied. The pair matcher has to accept
  // exactly this tuple type.
  template <Range V>
    requires vorn::matcher_for<T, std::tuple<const ElementOf<V>&, const ElementOf<R>&>>
  bool matches(const V& v) const {
    // The counts are compared first because `first_mismatch` steps through `rhs_` without looking
    // for its end.
    return vorn::detail::count_elements(v) == vorn::detail::count_elements(rhs_) && first_mismatch(v) == npos;
  }
  void describe(std::string& out) const {
    out += "contains " + std::to_string(vorn::detail::count_elements(rhs_)) +
           " values, where each value and its corresponding value in " + shown(rhs_) + " " + internal::describe(m_);
  }
  void describe_negation(std::string& out) const {
    out += "doesn't contain exactly " + std::to_string(vorn::detail::count_elements(rhs_)) +
           " values, or contains a value x at some index i where x and the i-th value of " + shown(rhs_) + " " +
           internal::describe_negation(m_);
  }
  template <Range V>
  void explain(const V& v, std::string& out) const {
    const std::size_t n = vorn::detail::count_elements(v);
    if (n != vorn::detail::count_elements(rhs_)) {
      out += "which contains " + std::to_string(n) + " values";
      return;
    }
    const std::size_t at = first_mismatch(v);
    if (at == npos) return;
    auto l = std::begin(v);
    auto r = std::begin(rhs_);
    // The mismatch is reached again from the start with std::advance, so lists and other ranges
    // without indexing work too.
    std::advance(l, static_cast<std::ptrdiff_t>(at));
    std::advance(r, static_cast<std::ptrdiff_t>(at));
    const std::tuple<const ElementOf<V>&, const ElementOf<R>&> pair(*l, *r);
    out += "where the value pair " + shown(pair) + " at index #" + std::to_string(at) + " don't match" +
           then(internal::explain(m_, pair));
  }

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  // Walks both ranges in step. It may be called only when they are equally long.
  template <class V>
  std::size_t first_mismatch(const V& v) const {
    auto r = std::begin(rhs_);
    std::size_t i = 0;
    for (const auto& element : v) {
      const std::tuple<const ElementOf<V>&, const ElementOf<R>&> pair(element, *r);
      if (!static_cast<bool>(m_.matches(pair))) return i;
      ++r;
      ++i;
    }
    return npos;
  }

  T m_;
  R rhs_;
};

// A matcher of one element: `tuple_matcher` with `rhs` second, described
// as "and {rhs} are an equal pair".
template <class T, class E>
class BoundPairMatcher {
 public:
  // Owns its copy of the element, so the list it came from may be gone by the time of the match.
  BoundPairMatcher(T m, E rhs) : m_(std::move(m)), rhs_(std::move(rhs)) {}

  template <class V>
    requires vorn::matcher_for<T, std::tuple<const V&, const E&>>
  bool matches(const V& v) const {
    return static_cast<bool>(m_.matches(std::tuple<const V&, const E&>(v, rhs_)));
  }
  // Reads as the continuation of "element #0 ", giving for example " - element #0 and 5 are an
  // equal pair" in the list of an unordered match.
  void describe(std::string& out) const { out += "and " + shown(rhs_) + " " + internal::describe(m_); }
  void describe_negation(std::string& out) const {
    out += "and " + shown(rhs_) + " " + internal::describe_negation(m_);
  }

 private:
  T m_;
  E rhs_;
};

// Reduces the unordered comparison of pairs to UnorderedElementsAreMatcher: each element of `rhs`
// becomes a one-value matcher of the same type, and the pairing is left to that class.
template <class T, class R>
auto unordered_pointwise(const T& tuple_matcher, const R& rhs) {
  using E = std::remove_cvref_t<decltype(*std::begin(rhs))>;
  std::vector<BoundPairMatcher<T, E>> ms;
  for (const auto& e : rhs) ms.emplace_back(tuple_matcher, e);
  return UnorderedElementsAreMatcher<BoundPairMatcher<T, E>>(std::move(ms));
}

// The address `@0x7ffd...` as a stream writes a pointer.
std::string address_text(const void* p);

// Matches by identity, not by value. It works only while the value travels by reference: a copy
// made on the way has another address and does not match.
template <class T>
class RefMatcher {
 public:
  // Keeps just the address, so the target has to outlive the matcher.
  explicit RefMatcher(const T& target) : target_(&target) {}

  // Accepts objects whose address converts to `const T*`, so a derived object can be tested
  // against a base target.
  template <class V>
    requires std::is_convertible_v<const V*, const T*>
  bool matches(const V& v) const {
    // The conversion to T comes before the comparison because a base part may lie at another
    // address than the whole object.
    return static_cast<const T*>(&v) == target_;
  }
  void describe(std::string& out) const {
    // The target is read when the text is made, so it shows the value at that moment and not the
    // one at the time of Ref().
    out += "references the variable " + address_text(target_) + " " + shown(*target_);
  }
  void describe_negation(std::string& out) const {
    out += "does not reference the variable " + address_text(target_) + " " + shown(*target_);
  }
  template <class V>
  void explain(const V& v, std::string& out) const {
    out += "which is located " + address_text(&v);
  }

 private:
  const T* target_;
};

// Matches a variant that currently holds a T which the inner matcher accepts.
template <class T, class M>
class VariantWithMatcher {
 public:
  explicit VariantWithMatcher(M m) : m_(std::move(m)) {}

  template <class V>
    requires requires(const V& v) { std::get_if<T>(&v); } && vorn::matcher_for<M, T>
  bool matches(const V& v) const {
    // get_if gives null when another alternative is held, where std::get would throw. Both
    // `matches` and `explain` test for that before reading.
    const T* held = std::get_if<T>(&v);
    return held != nullptr && static_cast<bool>(m_.matches(*held));
  }
  void describe(std::string& out) const {
    out += "is a variant<> with value of type '" + type_name_of<T>() + "' and the value " + internal::describe(m_);
  }
  void describe_negation(std::string& out) const {
    out += "is a variant<> with value of type other than '" + type_name_of<T>() + "' or the value " +
           internal::describe_negation(m_);
  }
  template <class V>
  void explain(const V& v, std::string& out) const {
    const T* held = std::get_if<T>(&v);
    if (held == nullptr) {
      out += "whose value is not of type '" + type_name_of<T>() + "'";
      return;
    }
    out += "whose value " + shown(*held) + (static_cast<bool>(m_.matches(*held)) ? " matches" : " doesn't match") +
           then(internal::explain(m_, *held));
  }

 private:
  M m_;
};

// AllOfArray and AnyOfArray: matchers of one type, as many as given.
template <class M>
class ArrayLogicMatcher {
 public:
  // One class for both rules: `all` true needs every matcher to accept, false needs one.
  ArrayLogicMatcher(std::vector<M> ms, bool all) : ms_(std::move(ms)), all_(all) {}

  template <class V>
    requires vorn::matcher_for<M, V>
  bool matches(const V& v) const {
    // Stops at the first answer that settles the matter: a refusal when `all_` is true, an
    // acceptance when it is false. If nothing settles it the result is `all_`, so an empty
    // AllOfArray accepts and an empty AnyOfArray refuses.
    for (const M& m : ms_)
      if (static_cast<bool>(m.matches(v)) != all_) return !all_;
    return all_;
  }
  void describe(std::string& out) const { join(out, all_ ? " and " : " or ", false); }
  void describe_negation(std::string& out) const { join(out, all_ ? " or " : " and ", true); }
  template <class V>
  void explain(const V& v, std::string& out) const {
    // For the "any" rule there is no single matcher to blame, so nothing is said.
    if (!all_) return;
    for (const M& m : ms_)
      if (!static_cast<bool>(m.matches(v))) {
        out += internal::explain(m, v);
        return;
      }
  }

 private:
  void join(std::string& out, const char* word, bool negated) const {
    for (std::size_t i = 0; i < ms_.size(); ++i)
      out += (i ? word : "") + ("(" + (negated ? internal::describe_negation(ms_[i]) : internal::describe(ms_[i])) + ")");
  }

  std::vector<M> ms_;
  bool all_;
};

// Wraps a predicate as a matcher. The call operator has to be const, and the predicate is called
// once more for the explanation.
template <class F>
class TrulyMatcher {
 public:
  explicit TrulyMatcher(F f) : f_(std::move(f)) {}

  template <class V>
    requires requires(const F& f, const V& v) { static_cast<bool>(f(v)); }
  bool matches(const V& v) const {
    return static_cast<bool>(f_(v));
  }
  void describe(std::string& out) const { out += "satisfies the given predicate"; }
  void describe_negation(std::string& out) const { out += "doesn't satisfy the given predicate"; }
  template <class V>
  void explain(const V& v, std::string& out) const {
    if (!static_cast<bool>(f_(v))) out += "didn't satisfy the given predicate";
  }

 private:
  F f_;
};

}  // namespace internal

// The value type-erased: a matcher of `T` values, whatever its kind.
template <class T>
class Matcher;

// The base for matchers written as classes with virtual functions. MatchAndExplain decides and
// explains in one call, and it may be given a quiet listener, so its result must not depend on
// whether the text is wanted.
template <class T>
class MatcherInterface {
 public:
  virtual ~MatcherInterface() = default;
  virtual bool MatchAndExplain(T x, MatchResultListener* listener) const = 0;
  virtual void DescribeTo(std::ostream* os) const = 0;
  // A default for implementations that give only DescribeTo: "is even" becomes "not (is even)".
  virtual void DescribeNegationTo(std::ostream* os) const {
    *os << "not (";
    DescribeTo(os);
    *os << ")";
  }
};

namespace internal {

// Drops const and reference from T and passes by const reference, so Matcher<int>, Matcher<const
// int&> and Matcher<int&> all receive a `const int&`.
template <class T>
using MatcherArg = const std::remove_cvref_t<T>&;

// The protocol as virtual functions. Virtual functions cannot be templates, so the value type is
// fixed here by T.
template <class T>
class ErasedMatcher {
 public:
  virtual ~ErasedMatcher() = default;
  virtual bool matches(MatcherArg<T> x) const = 0;
  virtual void describe(std::string& out) const = 0;
  virtual void describe_negation(std::string& out) const = 0;
  virtual void explain(MatcherArg<T> x, std::string& out) const = 0;
};

// Wraps a matcher that follows the protocol, held by value.
template <class T, class M>
class ErasedProtocol final : public ErasedMatcher<T> {
 public:
  explicit ErasedProtocol(M m) : m_(std::move(m)) {}
  bool matches(MatcherArg<T> x) const override { return static_cast<bool>(m_.matches(x)); }
  void describe(std::string& out) const override { m_.describe(out); }
  // This and the next go through vorn's functions, not the members, because the matcher may lack
  // an `explain`, as AnythingMatcher does.
  void describe_negation(std::string& out) const override { vorn::describe_negation(m_, out); }
  void explain(MatcherArg<T> x, std::string& out) const override { vorn::explain(m_, x, out); }

 private:
  M m_;
};

// Wraps a MatcherInterface, which has one call for result and reason, and splits that call in two.
template <class T>
class ErasedInterface final : public ErasedMatcher<T> {
 public:
  explicit ErasedInterface(std::shared_ptr<const MatcherInterface<T>> impl) : impl_(std::move(impl)) {}
  bool matches(MatcherArg<T> x) const override {
    // With a null stream the implementation's text is dropped and only the verdict is kept.
    MatchResultListener quiet(nullptr);
    return impl_->MatchAndExplain(x, &quiet);
  }
  void describe(std::string& out) const override {
    std::ostringstream os;
    impl_->DescribeTo(&os);
    out += os.str();
  }
  void describe_negation(std::string& out) const override {
    std::ostringstream os;
    impl_->DescribeNegationTo(&os);
    out += os.str();
  }
  void explain(MatcherArg<T> x, std::string& out) const override {
    // Runs the whole match again, this time to catch the text; the verdict is ignored.
    StringMatchResultListener listener;
    impl_->MatchAndExplain(x, &listener);
    out += listener.str();
  }

 private:
  std::shared_ptr<const MatcherInterface<T>> impl_;
};

template <class T>
inline constexpr bool is_erased = false;
// True for a Matcher of whatever type. It keeps the converting constructor below from taking a
// Matcher as something to wrap.
template <class T>
inline constexpr bool is_erased<Matcher<T>> = true;

}  // namespace internal

template <class T>
class Matcher {
 public:
  using Arg = internal::MatcherArg<T>;

  // Matches anything, as a matcher not yet given one.
  Matcher() : impl_(std::make_shared<internal::ErasedProtocol<T, internal::AnythingMatcher>>(internal::AnythingMatcher{})) {}

  // The first condition leaves copying and moving to the ordinary constructors: for a non-const
  // Matcher this template would be the better fit and would wrap it in itself. The second admits
  // only matchers that take the value type.
  template <class M>
    requires(!internal::is_erased<std::remove_cvref_t<M>> && vorn::matcher_for<std::remove_cvref_t<M>, std::remove_cvref_t<T>>)
  Matcher(M&& m)  // NOLINT: implicit, as gMock's
      : impl_(std::make_shared<internal::ErasedProtocol<T, std::remove_cvref_t<M>>>(static_cast<M&&>(m))) {}

  // A value: equal to it.
  template <class U>
    requires(!vorn::is_matcher<std::remove_cvref_t<U>> && std::is_convertible_v<U, std::remove_cvref_t<T>>)
  Matcher(U&& value)  // NOLINT: implicit, as gMock's
      : Matcher(internal::ComparisonMatcher<internal::Op::eq, std::remove_cvref_t<T>>(
            std::remove_cvref_t<T>(static_cast<U&&>(value)))) {}

  // Takes ownership: the object has to come from `new`, and is deleted with the last copy of this
  // Matcher. The same pointer must not be given to a second Matcher. Explicit, so that a raw
  // pointer is not taken over unnoticed.
  explicit Matcher(const MatcherInterface<T>* impl)
      : impl_(std::make_shared<internal::ErasedInterface<T>>(std::shared_ptr<const MatcherInterface<T>>(impl))) {}

  bool Matches(Arg x) const { return impl_->matches(x); }
  // The explanation costs a second match, so it is made only for a listener that keeps it. A null
  // listener is accepted here.
  bool MatchAndExplain(Arg x, MatchResultListener* listener) const {
    const bool match = impl_->matches(x);
    if (listener != nullptr && listener->IsInterested()) {
      std::string why;
      impl_->explain(x, why);
      *listener << why;
    }
    return match;
  }
  void DescribeTo(std::ostream* os) const {
    std::string out;
    impl_->describe(out);
    *os << out;
  }
  void DescribeNegationTo(std::ostream* os) const {
    std::string out;
    impl_->describe_negation(out);
    *os << out;
  }
  void ExplainMatchResultTo(Arg x, std::ostream* os) const {
    std::string out;
    impl_->explain(x, out);
    *os << out;
  }

  // vorn's matcher protocol.
  bool matches(Arg x) const { return impl_->matches(x); }
  void describe(std::string& out) const { impl_->describe(out); }
  void describe_negation(std::string& out) const { impl_->describe_negation(out); }
  void explain(Arg x, std::string& out) const { impl_->explain(x, out); }

 private:
  // Never null, since each constructor sets it. Copies share one const object, so copying a
  // Matcher is cheap, as is passing it by value.
  std::shared_ptr<const internal::ErasedMatcher<T>> impl_;
};

// Hands ownership of `impl` to the result, so a call usually reads MakeMatcher(new Impl(...)).
template <class T>
Matcher<T> MakeMatcher(const MatcherInterface<T>* impl) {
  return Matcher<T>(impl);
}

// A matcher of any type made of an object with a template
// MatchAndExplain(x, listener), DescribeTo(os) and DescribeNegationTo(os).
template <class Impl>
class PolymorphicMatcher {
 public:
  explicit PolymorphicMatcher(const Impl& impl) : impl_(impl) {}
  // Changes the copy held by this matcher only; the object it was made from is not touched.
  Impl& mutable_impl() { return impl_; }
  const Impl& impl() const { return impl_; }

  // The signature takes any type. One that the implementation cannot handle therefore fails to
  // compile inside this body, and is not ruled out beforehand by a constraint.
  template <class V>
  bool matches(const V& v) const {
    MatchResultListener quiet(nullptr);
    return impl_.MatchAndExplain(v, &quiet);
  }
  void describe(std::string& out) const {
    std::ostringstream os;
    impl_.DescribeTo(&os);
    out += os.str();
  }
  void describe_negation(std::string& out) const {
    std::ostringstream os;
    impl_.DescribeNegationTo(&os);
    out += os.str();
  }
  template <class V>
  void explain(const V& v, std::string& out) const {
    // A fresh listener for each call, so no text is left from an earlier match.
    StringMatchResultListener listener;
    impl_.MatchAndExplain(v, &listener);
    out += listener.str();
  }

 private:
  Impl impl_;
};

template <class Impl>
PolymorphicMatcher<Impl> MakePolymorphicMatcher(const Impl& impl) {
  return PolymorphicMatcher<Impl>(impl);
}

namespace internal {

// The one place where arguments become matchers. A matcher is copied or moved as it is; anything
// else becomes an equality marked Plain. AllOf(Gt(1), 5) thus holds a greater-than and an equality
// to 5.
template <class T>
auto as_matcher(T&& x) {
  if constexpr (vorn::is_matcher<std::remove_cvref_t<T>>) return std::remove_cvref_t<T>(static_cast<T&&>(x));
  else return ComparisonMatcher<Op::eq, Kept<T>, true>(static_cast<T&&>(x));
}

// The type `as_matcher` gives for an argument. Factories name it in their return type and call
// `as_matcher` for the value, so the two have to be given the same kind of argument.
template <class T>
using MatcherOf = decltype(as_matcher(std::declval<T>()));

// One matcher type for a list: their own when they are alike, else each
// type-erased for the elements of `V`... which is known only when matched,
// so matchers that differ are kept in a tuple and erased then.
template <class... Ms>
class ElementsAreTuple {
 public:
  // `unordered` chooses between the two element matchers when asked; the tuple keeps the matchers
  // in the order written.
  ElementsAreTuple(bool unordered, Ms... ms) : unordered_(unordered), ms_(std::move(ms)...) {}

  template <Range V>
    requires(vorn::matcher_for<Ms, ElementOf<V>> && ...)
  bool matches(const V& v) const {
    // Here the element type is known at last. Each matcher is wrapped as a Matcher of that type,
    // and a temporary element matcher does the work; it is built anew for each match and each
    // explanation.
    return unordered_ ? unordered<V>().matches(v) : ordered<V>().matches(v);
  }
  void describe(std::string& out) const {
    if (unordered_) unordered_any().describe(out);
    else ordered_any().describe(out);
  }
  void describe_negation(std::string& out) const {
    if (unordered_) unordered_any().describe_negation(out);
    else ordered_any().describe_negation(out);
  }
  template <Range V>
  void explain(const V& v, std::string& out) const {
    if (unordered_) unordered<V>().explain(v, out);
    else ordered<V>().explain(v, out);
  }

 private:
  // Copies the tuple into a vector in the same order, so index i still means the i-th argument.
  // With no arguments the vector is empty, and only an empty range matches.
  template <class E>
  std::vector<Matcher<E>> erased() const {
    return std::apply([](const auto&... m) { return std::vector<Matcher<E>>{Matcher<E>(m)...}; }, ms_);
  }
  // For descriptions, which need no element type: each matcher described as
  // it is.
  struct Described {
    std::string description;
    std::string negation;
    template <class V>
    bool matches(const V&) const {
      // Never used as an answer: these objects serve `describe` and `describe_negation` alone. The
      // function gives the type the shape of a matcher.
      return false;
    }
    void describe(std::string& out) const { out += description; }
    void describe_negation(std::string& out) const { out += negation; }
  };
  // Both texts are made in advance, so that the element matchers above can put the list together
  // without knowing an element type.
  std::vector<Described> described() const {
    return std::apply(
        [](const auto&... m) { return std::vector<Described>{Described{internal::describe(m), internal::describe_negation(m)}...}; },
        ms_);
  }
  template <class V>
  ElementsAreMatcher<Matcher<ElementOf<V>>> ordered() const {
    return ElementsAreMatcher<Matcher<ElementOf<V>>>(erased<ElementOf<V>>());
  }
  template <class V>
  UnorderedElementsAreMatcher<Matcher<ElementOf<V>>> unordered() const {
    return UnorderedElementsAreMatcher<Matcher<ElementOf<V>>>(erased<ElementOf<V>>());
  }
  ElementsAreMatcher<Described> ordered_any() const { return ElementsAreMatcher<Described>(described()); }
  UnorderedElementsAreMatcher<Described> unordered_any() const {
    return UnorderedElementsAreMatcher<Described>(described());
  }

  bool unordered_;
  std::tuple<Ms...> ms_;
};

// One matcher per entry, all of one type, since the entries share one. The entries may be plain
// values or matchers. They are copied, so the container may go away, but what pointer entries
// point to has to stay.
template <class Container>
auto matchers_of(const Container& values) {
  using E = std::remove_cvref_t<decltype(*std::begin(values))>;
  std::vector<MatcherOf<const E&>> ms;
  for (const auto& v : values) ms.push_back(as_matcher(v));
  return ms;
}

// The assertion: success, or gMock's three lines.
template <class V, class M>
AssertionResult match_that(const char* value_text, const V& value, const M& matcher) {
  // Success returns at once; no text is made for it. The description, the reason and the printed
  // value are all put together only after a failure.
  if (static_cast<bool>(matcher.matches(value))) return AssertionSuccess();
  std::string expected;
  matcher.describe(expected);
  std::string why;
  // Goes through vorn's function because `matcher` may have no `explain`; `why` then stays empty
  // and `then` adds nothing.
  vorn::explain(matcher, value, why);
  return AssertionFailure() << "Value of: " << value_text << "\nExpected: " << expected
                            << "\n  Actual: " << shown(value) << type_suffix<V>() << then(why);
}

// CamelCase words of a matcher's name, for a MATCHER without a description:
// "IsDivisibleBy" reads "is divisible by".
std::string name_words(const char* name);
std::string matcher_description(const char* name, bool negation, const std::vector<std::string>& params);

// Pairs the written names with the values: "lo, hi" with 1 and 9 gives "lo: 1, hi: 9". The names
// are split at commas, and the macros pass them in the same order as the values.
template <class... P>
std::string params_text(const char* names, const P&... values) {
  // `names` is the parameters as written, "lo, hi".
  std::vector<std::string> shown_values{PrintToString(values)...};
  std::string out;
  std::string text(names);
  std::size_t start = 0;
  for (std::size_t i = 0; i < shown_values.size(); ++i) {
    // The last name has no comma after it and runs to the end of the text.
    std::size_t end = text.find(',', start);
    std::string name = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    out += (i ? ", " : "") + name + ": " + shown_values[i];
    // Stepping to `text.size()` after the last name keeps the next `substr` valid: it gives an
    // empty string there, and would throw for a start beyond the end.
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

}  // namespace internal

// The matchers, by gMock's names.
inline const internal::AnythingMatcher _ = {};
// Typed, as gMock's: a mock function's overloads are told apart by them.
template <class T>
Matcher<T> A() {
  // Built from AnythingMatcher, so it accepts all values; the T only fixes the type of the result.
  return Matcher<T>(internal::AnythingMatcher{});
}
template <class T>
Matcher<T> An() {
  return Matcher<T>(internal::AnythingMatcher{});
}

// Stores its own copy of `x`, or a pointer for an array. Unlike plain values turned into matchers,
// a C string kept here is described with its address, because Plain is left false.
template <class T>
auto Eq(T&& x) {
  return internal::ComparisonMatcher<internal::Op::eq, internal::Kept<T>>(static_cast<T&&>(x));
}
template <class T>
auto Ne(T&& x) {
  return internal::ComparisonMatcher<internal::Op::ne, internal::Kept<T>>(static_cast<T&&>(x));
}
template <class T>
auto Lt(T&& x) {
  return internal::ComparisonMatcher<internal::Op::lt, internal::Kept<T>>(static_cast<T&&>(x));
}
template <class T>
auto Le(T&& x) {
  return internal::ComparisonMatcher<internal::Op::le, internal::Kept<T>>(static_cast<T&&>(x));
}
template <class T>
auto Gt(T&& x) {
  return internal::ComparisonMatcher<internal::Op::gt, internal::Kept<T>>(static_cast<T&&>(x));
}
template <class T>
auto Ge(T&& x) {
  return internal::ComparisonMatcher<internal::Op::ge, internal::Kept<T>>(static_cast<T&&>(x));
}

// The flag is the answer wanted, so each pair of functions shares one matcher type.
inline internal::IsNullMatcher IsNull() { return {true}; }
inline internal::IsNullMatcher NotNull() { return {false}; }
inline internal::TruthMatcher IsTrue() { return {true}; }
inline internal::TruthMatcher IsFalse() { return {false}; }

// The text functions take a std::string, so the pattern is copied or moved in and does not depend
// on the caller's buffer. Passing a null pointer as the pattern is not allowed.
inline internal::TextMatcher<internal::TextOp::substring> HasSubstr(std::string s) {
  return internal::TextMatcher<internal::TextOp::substring>(std::move(s));
}
inline internal::TextMatcher<internal::TextOp::prefix> StartsWith(std::string s) {
  return internal::TextMatcher<internal::TextOp::prefix>(std::move(s));
}
inline internal::TextMatcher<internal::TextOp::suffix> EndsWith(std::string s) {
  return internal::TextMatcher<internal::TextOp::suffix>(std::move(s));
}
inline internal::TextMatcher<internal::TextOp::equal> StrEq(std::string s) {
  return internal::TextMatcher<internal::TextOp::equal>(std::move(s));
}
inline internal::TextMatcher<internal::TextOp::unequal> StrNe(std::string s) {
  return internal::TextMatcher<internal::TextOp::unequal>(std::move(s));
}
inline internal::TextMatcher<internal::TextOp::case_equal> StrCaseEq(std::string s) {
  return internal::TextMatcher<internal::TextOp::case_equal>(std::move(s));
}
inline internal::TextMatcher<internal::TextOp::case_unequal> StrCaseNe(std::string s) {
  return internal::TextMatcher<internal::TextOp::case_unequal>(std::move(s));
}
// `where` is taken when the matcher is made and is the place reported for a pattern that does not
// compile, even if the match happens elsewhere. A helper that wraps this function has to pass its
// own caller's place on.
inline internal::RegexMatcher MatchesRegex(std::string pattern,
                                           vorn::detail::SourceSite where = vorn::detail::SourceSite::current()) {
  return internal::RegexMatcher(std::move(pattern), true, where);
}
inline internal::RegexMatcher ContainsRegex(std::string pattern,
                                            vorn::detail::SourceSite where = vorn::detail::SourceSite::current()) {
  return internal::RegexMatcher(std::move(pattern), false, where);
}

// Without the value (or with the tolerance alone): matchers of pairs, for
// Pointwise and UnorderedPointwise.
inline internal::PairRelationMatcher<internal::Op::eq> Eq() { return {}; }
// Called without a value these compare the two members of a pair: Pointwise(Le(), rhs) asks that
// each element be at most its partner in `rhs`.
inline internal::PairRelationMatcher<internal::Op::ne> Ne() { return {}; }
inline internal::PairRelationMatcher<internal::Op::lt> Lt() { return {}; }
inline internal::PairRelationMatcher<internal::Op::le> Le() { return {}; }
inline internal::PairRelationMatcher<internal::Op::gt> Gt() { return {}; }
inline internal::PairRelationMatcher<internal::Op::ge> Ge() { return {}; }
// The -1 is not an error bound: a negative tolerance selects the comparison by units in the last
// place. The first field is the NaN sensitivity.
inline internal::PairNearMatcher<double> DoubleEq() { return {false, -1.0}; }
inline internal::PairNearMatcher<float> FloatEq() { return {false, -1.0f}; }
inline internal::PairNearMatcher<double> NanSensitiveDoubleEq() { return {true, -1.0}; }
inline internal::PairNearMatcher<float> NanSensitiveFloatEq() { return {true, -1.0f}; }
// With one argument this is a matcher of pairs; with two, further down, it matches a single value
// against `x`. The bound has to be zero or more, since a negative one selects the other
// comparison.
inline internal::PairNearMatcher<double> DoubleNear(double max_abs_error) { return {false, max_abs_error}; }
inline internal::PairNearMatcher<float> FloatNear(float max_abs_error) { return {false, max_abs_error}; }
inline internal::PairNearMatcher<double> NanSensitiveDoubleNear(double max_abs_error) {
  return {true, max_abs_error};
}
inline internal::PairNearMatcher<float> NanSensitiveFloatNear(float max_abs_error) { return {true, max_abs_error}; }

// The fields are the expected value, the NaN sensitivity and the tolerance, in that order; -1
// again selects units in the last place.
inline internal::FloatingEqMatcher<double> DoubleEq(double x) { return {x, false, -1.0}; }
inline internal::FloatingEqMatcher<float> FloatEq(float x) { return {x, false, -1.0f}; }
inline internal::FloatingEqMatcher<double> NanSensitiveDoubleEq(double x) { return {x, true, -1.0}; }
inline internal::FloatingEqMatcher<float> NanSensitiveFloatEq(float x) { return {x, true, -1.0f}; }
inline internal::FloatingEqMatcher<double> DoubleNear(double x, double max_abs_error) { return {x, false, max_abs_error}; }
inline internal::FloatingEqMatcher<float> FloatNear(float x, float max_abs_error) { return {x, false, max_abs_error}; }
inline internal::FloatingEqMatcher<double> NanSensitiveDoubleNear(double x, double max_abs_error) {
  return {x, true, max_abs_error};
}
inline internal::FloatingEqMatcher<float> NanSensitiveFloatNear(float x, float max_abs_error) {
  return {x, true, max_abs_error};
}
inline internal::IsNanMatcher IsNan() { return {}; }

// The types and the values are expanded from the same pack, so they stay in step. Plain values are
// allowed among the matchers.
template <class... Ms>
auto AllOf(Ms&&... ms) {
  return internal::AllOfMatcher<internal::MatcherOf<Ms>...>(internal::as_matcher(static_cast<Ms&&>(ms))...);
}
template <class... Ms>
auto AnyOf(Ms&&... ms) {
  return internal::AnyOfMatcher<internal::MatcherOf<Ms>...>(internal::as_matcher(static_cast<Ms&&>(ms))...);
}
// Not(5) works as well as Not(Eq(5)), because a plain value becomes an equality.
template <class M>
auto Not(M&& m) {
  return internal::NotMatcher<internal::MatcherOf<M>>(internal::as_matcher(static_cast<M&&>(m)));
}

// The leading flag is false for the ordered form and true for UnorderedElementsAre. Arguments may
// mix types, since they are kept in a tuple.
template <class... Ms>
auto ElementsAre(Ms&&... ms) {
  return internal::ElementsAreTuple<internal::MatcherOf<Ms>...>(false, internal::as_matcher(static_cast<Ms&&>(ms))...);
}
template <class... Ms>
auto UnorderedElementsAre(Ms&&... ms) {
  return internal::ElementsAreTuple<internal::MatcherOf<Ms>...>(true, internal::as_matcher(static_cast<Ms&&>(ms))...);
}
// All matchers come from one container and so have one type, which lets this use
// ElementsAreMatcher directly, without the type-erased detour of ElementsAre.
template <class Container>
auto ElementsAreArray(const Container& values) {
  using Ms = decltype(internal::matchers_of(values));
  return internal::ElementsAreMatcher<typename Ms::value_type>(internal::matchers_of(values));
}
// A separate overload because a braced list such as {1, 2, 3} has no type from which Container
// could be deduced.
template <class T>
auto ElementsAreArray(std::initializer_list<T> values) {
  return internal::ElementsAreMatcher<internal::MatcherOf<const T&>>(internal::matchers_of(values));
}
template <class T>
auto ElementsAreArray(const T* first, std::size_t count) {
  // Copies the `count` entries into a vector first; a count of 0 gives a matcher of empty ranges.
  return ElementsAreArray(std::vector<T>(first, first + count));
}
// The constraint keeps two equal arguments that are not iterators, such as two numbers, out of
// this overload. The range is copied at once, so the iterators need to be valid only during the
// call.
template <class Iterator>
  requires requires(Iterator i) { *i; ++i; }
auto ElementsAreArray(Iterator first, Iterator last) {
  return ElementsAreArray(std::vector<std::remove_cvref_t<decltype(*first)>>(first, last));
}
template <class Container>
auto UnorderedElementsAreArray(const Container& values) {
  using Ms = decltype(internal::matchers_of(values));
  return internal::UnorderedElementsAreMatcher<typename Ms::value_type>(internal::matchers_of(values));
}
template <class T>
auto UnorderedElementsAreArray(std::initializer_list<T> values) {
  return internal::UnorderedElementsAreMatcher<internal::MatcherOf<const T&>>(internal::matchers_of(values));
}
// The result also has `Times`, which replaces "at least one" by a matcher of the count.
template <class M>
auto Contains(M&& m) {
  return internal::ContainsMatcher<internal::MatcherOf<M>>(internal::as_matcher(static_cast<M&&>(m)));
}
template <class M>
auto Each(M&& m) {
  return internal::EachMatcher<internal::MatcherOf<M>>(internal::as_matcher(static_cast<M&&>(m)));
}
inline internal::IsEmptyMatcher IsEmpty() { return {}; }
template <class M>
auto SizeIs(M&& m) {
  return internal::SizeIsMatcher<internal::MatcherOf<M>>(internal::as_matcher(static_cast<M&&>(m)));
}

// Keeps the container's own type, so the comparison uses that type's `==`. An lvalue is copied and
// an rvalue is moved in.
template <class C>
internal::ContainerEqMatcher<std::remove_cvref_t<C>> ContainerEq(C&& expected) {
  return internal::ContainerEqMatcher<std::remove_cvref_t<C>>(static_cast<C&&>(expected));
}
template <class M>
auto BeginEndDistanceIs(M&& m) {
  return internal::DistanceMatcher<internal::MatcherOf<M>>(internal::as_matcher(static_cast<M&&>(m)));
}

template <class M>
auto Pointee(M&& m) {
  return internal::PointeeMatcher<internal::MatcherOf<M>>(internal::as_matcher(static_cast<M&&>(m)));
}
template <class M>
auto Optional(M&& m) {
  return internal::OptionalMatcher<internal::MatcherOf<M>>(internal::as_matcher(static_cast<M&&>(m)));
}
// The empty name makes messages say "given field"; the overload with a name shows it. The last
// template argument, false, means the member is read and not called.
template <class T, class F, class M>
auto Field(F T::*field, M&& m) {
  return internal::MemberMatcher<F T::*, internal::MatcherOf<M>, false>("", field, internal::as_matcher(static_cast<M&&>(m)));
}
template <class T, class F, class M>
auto Field(const std::string& name, F T::*field, M&& m) {
  return internal::MemberMatcher<F T::*, internal::MatcherOf<M>, false>(name, field,
                                                                        internal::as_matcher(static_cast<M&&>(m)));
}
// Takes a const member function without parameters only, because the matcher sees the object as
// const. The final true means it is called.
template <class T, class R, class M>
auto Property(R (T::*property)() const, M&& m) {
  return internal::MemberMatcher<R (T::*)() const, internal::MatcherOf<M>, true>(
      "", property, internal::as_matcher(static_cast<M&&>(m)));
}
template <class T, class R, class M>
auto Property(const std::string& name, R (T::*property)() const, M&& m) {
  return internal::MemberMatcher<R (T::*)() const, internal::MatcherOf<M>, true>(
      name, property, internal::as_matcher(static_cast<M&&>(m)));
}
template <class M1, class M2>
auto Pair(M1&& first, M2&& second) {
  return internal::PairMatcher<internal::MatcherOf<M1>, internal::MatcherOf<M2>>(
      internal::as_matcher(static_cast<M1&&>(first)), internal::as_matcher(static_cast<M2&&>(second)));
}
template <class M>
auto Key(M&& m) {
  return internal::KeyMatcher<internal::MatcherOf<M>>(internal::as_matcher(static_cast<M&&>(m)));
}
// Copies `rhs` into a vector, so it need not outlive the matcher, and so the matcher's type does
// not depend on the kind of container given.
template <class T, class Container>
auto Pointwise(const T& tuple_matcher, const Container& rhs) {
  using E = std::remove_cvref_t<decltype(*std::begin(rhs))>;
  return internal::PointwiseMatcher<T, std::vector<E>>(tuple_matcher, std::vector<E>(std::begin(rhs), std::end(rhs)));
}
template <class T, class E>
auto Pointwise(const T& tuple_matcher, std::initializer_list<E> rhs) {
  return internal::PointwiseMatcher<T, std::vector<E>>(tuple_matcher, std::vector<E>(rhs));
}
template <class T, class Container>
auto UnorderedPointwise(const T& tuple_matcher, const Container& rhs) {
  return internal::unordered_pointwise(tuple_matcher, rhs);
}
template <class T, class E>
auto UnorderedPointwise(const T& tuple_matcher, std::initializer_list<E> rhs) {
  // The vector is a temporary, which is enough: `unordered_pointwise` copies each element into a
  // matcher before it returns.
  return internal::unordered_pointwise(tuple_matcher, std::vector<E>(rhs));
}

template <class Container>
auto IsSupersetOf(const Container& values) {
  using Ms = decltype(internal::matchers_of(values));
  // True asks that each listed value find an element of its own; IsSubsetOf passes false and asks
  // it of each element.
  return internal::SetMatcher<typename Ms::value_type>(internal::matchers_of(values), true);
}
template <class T>
auto IsSupersetOf(std::initializer_list<T> values) {
  return internal::SetMatcher<internal::MatcherOf<const T&>>(internal::matchers_of(values), true);
}
template <class Container>
auto IsSubsetOf(const Container& values) {
  using Ms = decltype(internal::matchers_of(values));
  return internal::SetMatcher<typename Ms::value_type>(internal::matchers_of(values), false);
}
template <class T>
auto IsSubsetOf(std::initializer_list<T> values) {
  return internal::SetMatcher<internal::MatcherOf<const T&>>(internal::matchers_of(values), false);
}
// The inner matcher has to take a std::vector, so ElementsAre fits well: WhenSorted(ElementsAre(1,
// 2, 3)) accepts {3, 1, 2}.
template <class M>
auto WhenSorted(M&& m) {
  return internal::WhenSortedMatcher<internal::MatcherOf<M>>(internal::as_matcher(static_cast<M&&>(m)));
}
// std::decay_t turns a function into a function pointer, which can be stored, and copies a lambda
// or function object.
template <class F, class M>
auto ResultOf(F&& f, M&& m) {
  return internal::ResultOfMatcher<std::decay_t<F>, internal::MatcherOf<M>>("", static_cast<F&&>(f),
                                                                           internal::as_matcher(static_cast<M&&>(m)));
}
template <class F, class M>
auto ResultOf(const std::string& name, F&& f, M&& m) {
  return internal::ResultOfMatcher<std::decay_t<F>, internal::MatcherOf<M>>(name, static_cast<F&&>(f),
                                                                           internal::as_matcher(static_cast<M&&>(m)));
}
// Takes the target by non-const reference, so an ordinary temporary, whose address would soon be
// stale, cannot be passed. For a const variable T is deduced as const.
template <class T>
internal::RefMatcher<T> Ref(T& target) {
  return internal::RefMatcher<T>(target);
}
// T has to be written out, as in VariantWith<int>(Gt(3)), since nothing in the argument tells it.
template <class T, class M>
auto VariantWith(M&& m) {
  return internal::VariantWithMatcher<T, internal::MatcherOf<M>>(internal::as_matcher(static_cast<M&&>(m)));
}
// The entries may be matchers of one type or plain values, each of which becomes an equality.
template <class Container>
auto AllOfArray(const Container& ms) {
  using Ms = decltype(internal::matchers_of(ms));
  return internal::ArrayLogicMatcher<typename Ms::value_type>(internal::matchers_of(ms), true);
}
template <class T>
auto AllOfArray(std::initializer_list<T> ms) {
  return internal::ArrayLogicMatcher<internal::MatcherOf<const T&>>(internal::matchers_of(ms), true);
}
template <class Container>
auto AnyOfArray(const Container& ms) {
  using Ms = decltype(internal::matchers_of(ms));
  return internal::ArrayLogicMatcher<typename Ms::value_type>(internal::matchers_of(ms), false);
}
template <class T>
auto AnyOfArray(std::initializer_list<T> ms) {
  return internal::ArrayLogicMatcher<internal::MatcherOf<const T&>>(internal::matchers_of(ms), false);
}

// Stores a copy of the callable. What a lambda captures by reference has to live as long as the
// matcher.
template <class F>
internal::TrulyMatcher<std::decay_t<F>> Truly(F&& f) {
  return internal::TrulyMatcher<std::decay_t<F>>(static_cast<F&&>(f));
}

// Whether `value` matches `m`.
template <class T, class M>
bool Value(const T& value, const M& m) {
  // `m` may be a plain value, in which case this is an equality test.
  return static_cast<bool>(internal::as_matcher(m).matches(value));
}

// A predicate of values: whether each matches `m`.
template <class M>
auto Matches(M m) {
  // The lambda owns the matcher, so it can be stored or handed to an algorithm: std::count_if(b,
  // e, Matches(Gt(3))) counts the elements above 3.
  return [matcher = internal::as_matcher(std::move(m))](const auto& value) {
    return static_cast<bool>(matcher.matches(value));
  };
}

// Whether `value` matches `m`, its explanation written to `listener`.
template <class M, class T>
bool ExplainMatchResult(const M& m, const T& value, MatchResultListener* listener) {
  // Lets the body of one matcher hand its work to another and pass its listener on. With a quiet
  // or null listener the reason is not computed, which saves the second match.
  const auto matcher = internal::as_matcher(m);
  const bool match = static_cast<bool>(matcher.matches(value));
  if (listener != nullptr && listener->IsInterested()) {
    std::string why;
    vorn::explain(matcher, value, why);
    *listener << why;
  }
  return match;
}

// T comes first and cannot be deduced, so it is written out: DescribeMatcher<int>(Gt(5)) gives "is
// > 5", and with `negation` true "isn't > 5".
template <class T, class M>
std::string DescribeMatcher(const M& m, bool negation = false) {
  const auto matcher = internal::as_matcher(m);
  return negation ? internal::describe_negation(matcher) : internal::describe(matcher);
}

}  // namespace testing

// Closes what the matching BEGIN near the top opened, so the two have to stay in a pair. The
// macros that follow are expanded where a test uses them, outside this region.
VORN_DETAIL_QUIET_END

#define GTEST_VORN_THAT_(value, matcher, on_failure)                                                     \
  GTEST_VORN_ASSERT_(::testing::internal::match_that(#value, value, ::testing::internal::as_matcher(matcher)), \
                     on_failure)
#define EXPECT_THAT(value, matcher) GTEST_VORN_THAT_(value, matcher, GTEST_VORN_NONFATAL_)
#define ASSERT_THAT(value, matcher) GTEST_VORN_THAT_(value, matcher, GTEST_VORN_FATAL_)

// MATCHER(name, description) { return ...; }: a matcher `name()` whose body
// sees the value as `arg` (of type `arg_type`) and may explain itself
// through `result_listener`. The description is an expression of type
// std::string, which may read `negation` and the parameters; an empty one
// reads the name as words ("IsEven": "is even").
#define GTEST_VORN_MATCHER_PROTOCOL_(class_name, params_text)                                     \
  template <class gmock_arg_type>                                                                \
  bool matches(const gmock_arg_type& gmock_arg) const {                                          \
    ::testing::MatchResultListener gmock_quiet(nullptr);                                         \
    return MatchAndExplain(gmock_arg, &gmock_quiet);                                             \
  }                                                                                              \
  template <class gmock_arg_type>                                                                \
  void explain(const gmock_arg_type& gmock_arg, ::std::string& gmock_out) const {                \
    ::testing::StringMatchResultListener gmock_listener;                                         \
    MatchAndExplain(gmock_arg, &gmock_listener);                                                 \
    gmock_out += gmock_listener.str();                                                           \
  }                                                                                              \
  void describe(::std::string& gmock_out) const { gmock_out += gmock_describe(false); }          \
  void describe_negation(::std::string& gmock_out) const { gmock_out += gmock_describe(true); } \
  template <class arg_type>                                                                      \
  bool MatchAndExplain(const arg_type& arg, ::testing::MatchResultListener* result_listener) const

#define GTEST_VORN_MATCHER_DESCRIBE_(name, description, params)                                  \
  ::std::string gmock_describe([[maybe_unused]] bool negation) const {                           \
    const ::std::string gmock_text = (description);                                              \
    if (!gmock_text.empty()) return gmock_text;                                                  \
    return ::testing::internal::matcher_description(#name, negation, params);                    \
  }

#define MATCHER(name, description)                                                                 \
  class name##MatcherVorn {                                                                        \
   public:                                                                                         \
    GTEST_VORN_MATCHER_DESCRIBE_(name, description, {})                                            \
    GTEST_VORN_MATCHER_PROTOCOL_(name##MatcherVorn, "");                                           \
  };                                                                                               \
  [[maybe_unused]] inline name##MatcherVorn name() { return {}; }                                  \
  template <class arg_type>                                                                        \
  bool name##MatcherVorn::MatchAndExplain(const arg_type& arg,                                     \
                                          [[maybe_unused]] ::testing::MatchResultListener* result_listener) const

#define MATCHER_P(name, p0, description)                                                           \
  template <class p0##_type>                                                                       \
  class name##MatcherVornP {                                                                       \
   public:                                                                                         \
    explicit name##MatcherVornP(p0##_type gmock_p0) : p0(::std::move(gmock_p0)) {}                 \
    GTEST_VORN_MATCHER_DESCRIBE_(name, description,                                               \
                                 {::testing::internal::params_text(#p0, p0)})                      \
    GTEST_VORN_MATCHER_PROTOCOL_(name##MatcherVornP, #p0);                                         \
    p0##_type const p0;                                                                            \
  };                                                                                               \
  template <class p0##_type>                                                                       \
  name##MatcherVornP<p0##_type> name(p0##_type gmock_p0) {                                         \
    return name##MatcherVornP<p0##_type>(::std::move(gmock_p0));                                   \
  }                                                                                                \
  template <class p0##_type>                                                                       \
  template <class arg_type>                                                                        \
  bool name##MatcherVornP<p0##_type>::MatchAndExplain(                                             \
      const arg_type& arg, [[maybe_unused]] ::testing::MatchResultListener* result_listener) const

#define MATCHER_P3(name, p0, p1, p2, description)                                                  \
  template <class p0##_type, class p1##_type, class p2##_type>                                     \
  class name##MatcherVornP3 {                                                                      \
   public:                                                                                         \
    name##MatcherVornP3(p0##_type gmock_p0, p1##_type gmock_p1, p2##_type gmock_p2)                \
        : p0(::std::move(gmock_p0)), p1(::std::move(gmock_p1)), p2(::std::move(gmock_p2)) {}       \
    GTEST_VORN_MATCHER_DESCRIBE_(name, description,                                               \
                                 {::testing::internal::params_text(#p0 ", " #p1 ", " #p2, p0, p1, p2)}) \
    GTEST_VORN_MATCHER_PROTOCOL_(name##MatcherVornP3, "");                                         \
    p0##_type const p0;                                                                            \
    p1##_type const p1;                                                                            \
    p2##_type const p2;                                                                            \
  };                                                                                               \
  template <class p0##_type, class p1##_type, class p2##_type>                                     \
  name##MatcherVornP3<p0##_type, p1##_type, p2##_type> name(p0##_type gmock_p0, p1##_type gmock_p1, \
                                                            p2##_type gmock_p2) {                  \
    return name##MatcherVornP3<p0##_type, p1##_type, p2##_type>(                                   \
        ::std::move(gmock_p0), ::std::move(gmock_p1), ::std::move(gmock_p2));                      \
  }                                                                                                \
  template <class p0##_type, class p1##_type, class p2##_type>                                     \
  template <class arg_type>                                                                        \
  bool name##MatcherVornP3<p0##_type, p1##_type, p2##_type>::MatchAndExplain(                      \
      const arg_type& arg, [[maybe_unused]] ::testing::MatchResultListener* result_listener) const

#define MATCHER_P2(name, p0, p1, description)                                                      \
  template <class p0##_type, class p1##_type>                                                      \
  class name##MatcherVornP2 {                                                                      \
   public:                                                                                         \
    name##MatcherVornP2(p0##_type gmock_p0, p1##_type gmock_p1)                                    \
        : p0(::std::move(gmock_p0)), p1(::std::move(gmock_p1)) {}                                  \
    GTEST_VORN_MATCHER_DESCRIBE_(name, description,                                               \
                                 {::testing::internal::params_text(#p0 ", " #p1, p0, p1)})         \
    GTEST_VORN_MATCHER_PROTOCOL_(name##MatcherVornP2, "");                                         \
    p0##_type const p0;                                                                            \
    p1##_type const p1;                                                                            \
  };                                                                                               \
  template <class p0##_type, class p1##_type>                                                      \
  name##MatcherVornP2<p0##_type, p1##_type> name(p0##_type gmock_p0, p1##_type gmock_p1) {         \
    return name##MatcherVornP2<p0##_type, p1##_type>(::std::move(gmock_p0), ::std::move(gmock_p1)); \
  }                                                                                                \
  template <class p0##_type, class p1##_type>                                                      \
  template <class arg_type>                                                                        \
  bool name##MatcherVornP2<p0##_type, p1##_type>::MatchAndExplain(                                 \
      const arg_type& arg, [[maybe_unused]] ::testing::MatchResultListener* result_listener) const
