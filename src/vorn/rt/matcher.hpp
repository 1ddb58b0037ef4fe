// The matcher protocol, and the matchers every other one builds on.
//
// A matcher is an object `m` that says whether a value is what a test
// expects and what that is, in words:
//
//   m.matches(value)              bool: whether `value` is a match; valid
//                                 for the types of value the matcher takes
//   m.describe(out)               appends what a match is to the
//                                 std::string `out`: "is equal to 3"
//   m.describe_negation(out)      optional: what a value that is no match
//                                 is, "is not equal to 3"; without it,
//                                 "not (is equal to 3)"
//   m.explain(value, out)         optional: appends why `value` is no match
//                                 (or why it is one), "its size is 3"; an
//                                 empty text says nothing more
//
// `describe`, `describe_negation` and `explain` are const, `matches` too;
// each matcher is a value, copied into the matchers made of it. The phrases
// are lower case and end without a full stop, so that composites can put
// them in sentences of their own ("has 3 elements where element #1 is
// greater than 4").
//
// `vorn::is_matcher<T>` is whether `T` is a matcher (it has the `describe`
// above), `vorn::matcher_for<M, V>` whether `M` matches values of type `V`.
// `vorn::as_matcher(x)` is `x` when it is a matcher and `vorn::eq(x)`
// otherwise, which is how a plain value stands for a matcher everywhere one
// is taken. `vorn::describe(m)`, `vorn::describe_negation(m, out)` and
// `vorn::explain(m, value, out)` call the operations, with the defaults
// above for the optional ones.
//
// The matchers here: eq, ne, lt, le, gt, ge (values compared as
// VORN_ASSERT_EQ and its kin compare them, assert.hpp), anything(), and
// `vorn::predicate(description, function)` for a one-off matcher made of a
// function of the value (see also VORN_MATCHER).
#pragma once

#include <string>
#include <utility>

#include "vorn/rt/assert.hpp"
#include "vorn/rt/decompose.hpp"
#include "vorn/rt/repr.hpp"
#include "vorn/rt/text_buffer.hpp"
#include "vorn/rt/traits.hpp"

namespace vorn {

template <class M>
concept is_matcher = requires(const M& m, std::string& out) { m.describe(out); };

template <class M, class V>
concept matcher_for = is_matcher<M> && requires(const M& m, const V& value) {
  { m.matches(value) } -> rt::traits::convertible_to<bool>;
};

// What `m` matches, as a text of its own.
template <is_matcher M>
std::string describe(const M& m) {
  std::string out;
  m.describe(out);
  return out;
}

// What `m` does not match: its own negation, or "not (...)".
template <is_matcher M>
void describe_negation(const M& m, std::string& out) {
  if constexpr (requires { m.describe_negation(out); }) {
    m.describe_negation(out);
  } else {
    out += "not (";
    m.describe(out);
    out += ')';
  }
}

// Why `value` is (or is not) a match for `m`, when `m` says; nothing else.
template <is_matcher M, class V>
void explain(const M& m, const V& value, std::string& out) {
  if constexpr (requires { m.explain(value, out); }) m.explain(value, out);
}

}  // namespace vorn

namespace vorn::detail {

// A value in a description or an explanation, as failure reports show
// values (repr.hpp); one that cannot be shown is named for what it is.
template <class T>
void show_value(std::string& out, const T& v) {
  if constexpr (shown<T>()) {
    rt::TextBuffer text;
    rt::repr_into(text, v);
    out.append(text.data(), text.size());
  } else {
    out += "(a value that cannot be shown)";
  }
}

template <class T>
std::string shown_value(const T& v) {
  std::string out;
  show_value(out, v);
  return out;
}

// What a matcher keeps of a value given to it: a copy; a char array's text
// (up to its first NUL, at most its extent, as the comparisons read it: a
// buffer with no NUL is never read past its end); another array as the
// pointer it decays to.
template <class T>
using Stored = rt::traits::conditional_t<
    rt::detail::CharArray<rt::traits::remove_cvref_t<T>>, std::string,
    rt::traits::conditional_t<rt::traits::is_array_v<rt::traits::remove_cvref_t<T>>,
                              const rt::traits::remove_extent_t<rt::traits::remove_cvref_t<T>>*,
                              rt::traits::remove_cvref_t<T>>>;

// `v` as Stored<T> takes it.
template <class T>
decltype(auto) to_stored(T&& v) {
  if constexpr (rt::detail::CharArray<rt::traits::remove_cvref_t<T>>) {
    const rt::TextRef text = rt::detail::array_text(v);
    return std::string(text.data, text.size);
  } else {
    return static_cast<T&&>(v);
  }
}

// Whether `holds<rel>` compiles for an `L` and an `R`: numbers and texts as
// the comparisons take them, anything else through its operator.
template <Relation rel, class L, class R>
concept Comparable =
    (NumericInteger<L> && NumericInteger<R>) || (UnscopedEnum<L> && NumericInteger<R>) ||
    (NumericInteger<L> && UnscopedEnum<R>) || ((CText<L> || CText<R>) && TextOperand<L> && TextOperand<R>) ||
    ElementArrays<L, R> || requires(const L& l, const R& r) {
      requires rel != Relation::equal || requires { static_cast<bool>(l == r); };
      requires rel != Relation::not_equal || requires { static_cast<bool>(l != r); };
      requires rel != Relation::less || requires { static_cast<bool>(l < r); };
      requires rel != Relation::less_equal || requires { static_cast<bool>(l <= r); };
      requires rel != Relation::greater || requires { static_cast<bool>(l > r); };
      requires rel != Relation::greater_equal || requires { static_cast<bool>(l >= r); };
    };

template <Relation rel>
constexpr const char* relation_words() {
  if constexpr (rel == Relation::equal) return "is equal to ";
  else if constexpr (rel == Relation::not_equal) return "is not equal to ";
  else if constexpr (rel == Relation::less) return "is less than ";
  else if constexpr (rel == Relation::less_equal) return "is less than or equal to ";
  else if constexpr (rel == Relation::greater) return "is greater than ";
  else return "is greater than or equal to ";
}

template <Relation rel>
constexpr Relation negated() {
  if constexpr (rel == Relation::equal) return Relation::not_equal;
  else if constexpr (rel == Relation::not_equal) return Relation::equal;
  else if constexpr (rel == Relation::less) return Relation::greater_equal;
  else if constexpr (rel == Relation::less_equal) return Relation::greater;
  else if constexpr (rel == Relation::greater) return Relation::less_equal;
  else return Relation::less;
}

// `value {rel} expected`, compared as VORN_ASSERT_EQ and its kin compare.
template <Relation rel, class T>
class RelationMatcher {
 public:
  explicit RelationMatcher(T expected) : expected_(std::move(expected)) {}

  template <class V>
    requires Comparable<rel, rt::traits::remove_cvref_t<decltype(operand_value(rt::traits::declval<const V&>()))>, T>
  bool matches(const V& value) const {
    return holds<rel>(operand_value(value), expected_);
  }
  void describe(std::string& out) const {
    out += relation_words<rel>();
    show_value(out, expected_);
  }
  void describe_negation(std::string& out) const {
    out += relation_words<negated<rel>()>();
    show_value(out, expected_);
  }
  const T& expected() const { return expected_; }

 private:
  T expected_;
};

struct AnythingMatcher {
  template <class V>
  bool matches(const V&) const {
    return true;
  }
  void describe(std::string& out) const { out += "is anything"; }
  void describe_negation(std::string& out) const { out += "is nothing"; }
};

template <class F>
class PredicateMatcher {
 public:
  PredicateMatcher(std::string description, F f) : description_(std::move(description)), f_(std::move(f)) {}

  template <class V>
    requires requires(const F& f, const V& v) { static_cast<bool>(f(v)); }
  bool matches(const V& value) const {
    return static_cast<bool>(f_(value));
  }
  void describe(std::string& out) const { out += description_; }

 private:
  std::string description_;
  F f_;
};

}  // namespace vorn::detail

namespace vorn {

// The value compared with `expected` by ==, !=, <, <=, > or >= (the value on
// the left), as VORN_ASSERT_EQ and its kin compare.
template <class T>
auto eq(T&& expected) {
  return detail::RelationMatcher<detail::Relation::equal, detail::Stored<T>>(detail::to_stored(static_cast<T&&>(expected)));
}
template <class T>
auto ne(T&& expected) {
  return detail::RelationMatcher<detail::Relation::not_equal, detail::Stored<T>>(detail::to_stored(static_cast<T&&>(expected)));
}
template <class T>
auto lt(T&& bound) {
  return detail::RelationMatcher<detail::Relation::less, detail::Stored<T>>(detail::to_stored(static_cast<T&&>(bound)));
}
template <class T>
auto le(T&& bound) {
  return detail::RelationMatcher<detail::Relation::less_equal, detail::Stored<T>>(detail::to_stored(static_cast<T&&>(bound)));
}
template <class T>
auto gt(T&& bound) {
  return detail::RelationMatcher<detail::Relation::greater, detail::Stored<T>>(detail::to_stored(static_cast<T&&>(bound)));
}
template <class T>
auto ge(T&& bound) {
  return detail::RelationMatcher<detail::Relation::greater_equal, detail::Stored<T>>(detail::to_stored(static_cast<T&&>(bound)));
}

// Matches every value.
inline detail::AnythingMatcher anything() { return {}; }

// A matcher made of a function of the value, `f(value)` converted to bool,
// described by `description` ("is even").
// A function named without its `&` (`predicate("is even", is_even)`) is kept
// as a pointer to it.
template <class F>
auto predicate(std::string description, F&& f) {
  using Stored = rt::traits::remove_cvref_t<F>;
  if constexpr (rt::traits::is_function_v<Stored>)
    return detail::PredicateMatcher<Stored*>(std::move(description), &f);
  else
    return detail::PredicateMatcher<Stored>(std::move(description), static_cast<F&&>(f));
}

// `x` itself when it is a matcher, else `eq(x)`.
template <class T>
auto as_matcher(T&& x) {
  if constexpr (is_matcher<rt::traits::remove_cvref_t<T>>) return rt::traits::remove_cvref_t<T>(static_cast<T&&>(x));
  else return eq(static_cast<T&&>(x));
}

// The type `as_matcher` makes of a `T`.
template <class T>
using matcher_type = decltype(as_matcher(rt::traits::declval<T>()));

}  // namespace vorn

// A named matcher with a description, for a one-off predicate: the body
// sees the value as `arg` and returns whether it matches.
//
//   VORN_MATCHER(is_even, "is even") { return arg % 2 == 0; }
//   VORN_ASSERT_THAT(n, is_even());
#define VORN_MATCHER(name, description)                                           \
  struct vorn_matcher_##name {                                                    \
    template <class vorn_arg_type>                                                \
    bool matches(const vorn_arg_type& arg) const;                                 \
    void describe(::std::string& out) const { out += description; }              \
  };                                                                              \
  [[maybe_unused]] inline vorn_matcher_##name name() { return {}; }               \
  template <class vorn_arg_type>                                                  \
  bool vorn_matcher_##name::matches(const vorn_arg_type& arg) const
