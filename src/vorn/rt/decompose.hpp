// The values of a condition that is one comparison, for the report of a
// failed VORN_ASSERT(cond) or VORN_CHECK(cond).
//
// `Decomposer{} <=> cond` takes the condition apart: `<=>` binds tighter
// than the comparisons and looser than arithmetic and shifts, so in
// `Decomposer{} <=> a + b == c` it takes `a + b` as its operand and the
// `==` that follows makes a `Comparison` of the two values. Anything else
// at the condition's top level (`&&`, `||`, `&`, `?:`, an assignment, a
// second comparison, no comparison at all) makes a type that is not a
// `Comparison`.
//
// The macros write the condition three times: once unevaluated, to learn
// the type of its taken-apart form, and once in each arm of a `?:` whose
// test is a constant. Only a comparison of two values that the comparisons
// of assert.hpp accept and repr.hpp can show takes the arm that takes the
// condition apart; every other condition takes the arm that evaluates it as
// written, exactly as before. So the arm not taken only has to compile, and
// the operators below that make an `Opaque` are never called.
#pragma once

#include "vorn/rt/assert.hpp"
#include "vorn/rt/diagnostics.hpp"
#include "vorn/rt/repr.hpp"
#include "vorn/rt/text_buffer.hpp"
#include "vorn/rt/traits.hpp"

VORN_DETAIL_QUIET_BEGIN

namespace vorn::detail {

// Whether repr.hpp can show a `T`, part by part, in the order its
// `repr_into` looks at a type's shape; what it would refuse to compile is
// false here, so that such a comparison keeps the condition's own report.
template <class T>
constexpr bool shown();

template <class T, std::size_t I>
constexpr bool elements_shown() {
  if constexpr (I == rt::detail::TypeArguments<T>::count) {
    return true;
  } else {
    using rt::detail::get;
    using Element = rt::traits::remove_cvref_t<decltype(get<I>(rt::traits::declval<const T&>()))>;
    return shown<Element>() && elements_shown<T, I + 1>();
  }
}

template <class T>
constexpr bool shown() {
  namespace d = rt::detail;
  namespace t = rt::traits;
  using U = t::remove_cv_t<T>;
  if constexpr (d::HasPrinter<U>) return d::UsablePrinter<U>;
  else if constexpr (d::HasDebugRepr<T>) return true;
  else if constexpr (t::is_arithmetic_v<U> || d::BitReference<U> || t::same_as<U, rt::Int128> ||
                     t::same_as<U, rt::UInt128> || t::same_as<U, decltype(nullptr)> ||
                     d::CharPointer<T> || d::CharArray<T> || d::TextLike<T> || d::WideTextLike<T>)
    return true;
  else if constexpr (t::is_bounded_array_v<T>) return shown<t::remove_cv_t<t::remove_extent_t<T>>>();
  else if constexpr (d::ByteLike<U> || t::is_enum_v<T> || t::is_pointer_v<T> || d::PathLike<T> ||
                     d::SmartPointer<T> || d::ErrorCodeLike<T>)
    return true;
  else if constexpr (d::DurationLike<T>) return shown<typename T::rep>();
  else if constexpr (d::TimePointLike<T>) return shown<typename T::duration>();
  else if constexpr (d::BitsetLike<T> || d::Ordering<U>) return true;
  else if constexpr (d::AtomicLike<T>) return shown<typename T::value_type>();
  else if constexpr (d::ReferenceWrapperLike<T>) return shown<t::remove_cv_t<typename T::type>>();
  else if constexpr (d::Streamable<T>) return true;
  else if constexpr (d::OptionalLike<T>)
    return shown<t::remove_cvref_t<decltype(*t::declval<const T&>())>>();
  else if constexpr (d::Nullopt<U> || d::EmptyTuple<U> || d::Monostate<U>) return true;
  else if constexpr (d::VariantLike<T>) return elements_shown<T, 0>();
  else if constexpr (d::PairLike<T>)
    return shown<t::remove_cvref_t<decltype(t::declval<const T&>().first)>>() &&
           shown<t::remove_cvref_t<decltype(t::declval<const T&>().second)>>();
  else if constexpr (d::SelfRange<T>) return false;
  else if constexpr (d::RangeLike<T>) {
    using Element = t::remove_cvref_t<decltype(*t::declval<const T&>().begin())>;
    if constexpr (d::MapLike<T>)
      return shown<t::remove_cvref_t<decltype(t::declval<const Element&>().first)>>() &&
             shown<t::remove_cvref_t<decltype(t::declval<const Element&>().second)>>();
    else if constexpr (requires { requires t::same_as<typename T::value_type, bool>; }) return true;
    else return shown<Element>();
  } else if constexpr (d::TupleLike<T>) return elements_shown<T, 0>();
  else return false;
}

// An operand as the comparison keeps it: a scalar by value (a bit-field, a
// volatile object is read once), anything else by reference to the object,
// or to the temporary that lives until the assertion's end. A function (the
// `f` of `p == f`) has no value to hold; it is kept as what it names.
template <class T>
using Kept = rt::traits::conditional_t<__is_class(T) || __is_union(T) || rt::traits::is_array_v<T> ||
                                           rt::traits::is_function_v<T>,
                                       const T&, rt::traits::remove_cv_t<T>>;

// Whether a comparison of an `L` and an `R` is one that VORN_ASSERT_EQ and
// its kin make, and is shown by them. Two C strings or two arrays are left
// out: as written they compare their addresses, which the comparisons here
// never do. So are atomics, which would be read once more to be shown, and
// a function named without its `&`, which would be shown as a stream shows
// it, as `1`.
template <Relation rel, class L, class R>
constexpr bool comparable() {
  if constexpr ((CText<L> && CText<R>) || ElementArrays<L, R> || AtomicOperand<L, R> ||
                rt::traits::is_function_v<L> || rt::traits::is_function_v<R>) {
    return false;
  } else if constexpr ((NumericInteger<L> && NumericInteger<R>) || (UnscopedEnum<L> && NumericInteger<R>) ||
                       (NumericInteger<L> && UnscopedEnum<R>) ||
                       ((CText<L> || CText<R>) && TextOperand<L> && TextOperand<R>)) {
    return shown<L>() && shown<R>();
  } else {
    constexpr bool compiles = requires(const L& l, const R& r) {
      requires rel != Relation::equal || requires { static_cast<bool>(l == r); };
      requires rel != Relation::not_equal || requires { static_cast<bool>(l != r); };
      requires rel != Relation::less || requires { static_cast<bool>(l < r); };
      requires rel != Relation::less_equal || requires { static_cast<bool>(l <= r); };
      requires rel != Relation::greater || requires { static_cast<bool>(l > r); };
      requires rel != Relation::greater_equal || requires { static_cast<bool>(l >= r); };
    };
    if constexpr (compiles) return shown<L>() && shown<R>();
    else return false;
  }
}

// What the arm not taken may make of a condition that is not one comparison.
struct Opaque {
  explicit operator bool() const { return false; }
};

template <class L, class R, Relation rel>
struct Comparison {
  Kept<L> left;
  Kept<R> right;
  static constexpr bool decomposed = comparable<rel, L, R>();
  explicit operator bool() const { return false; }
};

template <class T>
struct Operand {
  Kept<T> value;
  explicit operator bool() const { return false; }
  template <class X> Opaque operator=(const X&) const { return {}; }
  template <class X> Opaque operator+=(const X&) const { return {}; }
  template <class X> Opaque operator-=(const X&) const { return {}; }
  template <class X> Opaque operator*=(const X&) const { return {}; }
  template <class X> Opaque operator/=(const X&) const { return {}; }
  template <class X> Opaque operator%=(const X&) const { return {}; }
  template <class X> Opaque operator<<=(const X&) const { return {}; }
  template <class X> Opaque operator>>=(const X&) const { return {}; }
  template <class X> Opaque operator&=(const X&) const { return {}; }
  template <class X> Opaque operator|=(const X&) const { return {}; }
  template <class X> Opaque operator^=(const X&) const { return {}; }
};

template <class T>
inline constexpr bool is_taken_apart = false;
template <class T>
inline constexpr bool is_taken_apart<Operand<T>> = true;
template <class L, class R, Relation rel>
inline constexpr bool is_taken_apart<Comparison<L, R, rel>> = true;
template <>
inline constexpr bool is_taken_apart<Opaque> = true;

template <class T>
concept TakenApart = is_taken_apart<rt::traits::remove_cvref_t<T>>;

// A comparison with the first operand on its left; any other operator after
// it, or after a comparison, makes an `Opaque`.
#define VORN_DETAIL_COMPARISON(op, rel)                                     \
  template <class T, class R>                                               \
  Comparison<T, R, Relation::rel> operator op(Operand<T>&& l, const R& r) { \
    return {static_cast<Kept<T>>(l.value), r};                              \
  }
VORN_DETAIL_COMPARISON(==, equal)
VORN_DETAIL_COMPARISON(!=, not_equal)
VORN_DETAIL_COMPARISON(<, less)
VORN_DETAIL_COMPARISON(<=, less_equal)
VORN_DETAIL_COMPARISON(>, greater)
VORN_DETAIL_COMPARISON(>=, greater_equal)
#undef VORN_DETAIL_COMPARISON

#define VORN_DETAIL_OPAQUE(op)        \
  template <class A, class X>         \
    requires TakenApart<A>            \
  Opaque operator op(A&&, const X&) { \
    return {};                        \
  }
VORN_DETAIL_OPAQUE(==)
VORN_DETAIL_OPAQUE(!=)
VORN_DETAIL_OPAQUE(<)
VORN_DETAIL_OPAQUE(<=)
VORN_DETAIL_OPAQUE(>)
VORN_DETAIL_OPAQUE(>=)
VORN_DETAIL_OPAQUE(<=>)
VORN_DETAIL_OPAQUE(&)
VORN_DETAIL_OPAQUE(^)
VORN_DETAIL_OPAQUE(|)
VORN_DETAIL_OPAQUE(&&)
VORN_DETAIL_OPAQUE(||)
#undef VORN_DETAIL_OPAQUE

struct Decomposer {
  template <class T>
  friend Operand<T> operator<=>(Decomposer, const T& v) {
    return {v};
  }
};

template <class T>
inline constexpr bool decomposed = false;
template <class L, class R, Relation rel>
inline constexpr bool decomposed<Comparison<L, R, rel>> = Comparison<L, R, rel>::decomposed;

// The truth of a decomposed comparison is the condition's own: integers
// meet as the language has them meet (a negative `int` converted for an
// `unsigned` is not less than it), unlike VORN_ASSERT_LT, which compares
// them by value. The values are only shown; a condition keeps its meaning.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
template <Relation rel, class L, class R>
constexpr bool holds_as_written(const L& l, const R& r) {
  if constexpr ((NumericInteger<L> || UnscopedEnum<L>) && (NumericInteger<R> || UnscopedEnum<R>)) {
    if constexpr (rel == Relation::equal) return l == r;
    else if constexpr (rel == Relation::not_equal) return l != r;
    else if constexpr (rel == Relation::less) return l < r;
    else if constexpr (rel == Relation::less_equal) return l <= r;
    else if constexpr (rel == Relation::greater) return l > r;
    else return l >= r;
  } else {
    return ::vorn::detail::holds<rel>(l, r);
  }
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

using ShowValues = void (*)(rt::TextBuffer& left, rt::TextBuffer& right, const void* comparison);

// Writes the two values with `show`; false when a printer throws something
// other than a raised failure, so that the failure is reported as it was
// before its values were shown (and recorded on the test, which code that
// catches the printer's exception would otherwise pass).
bool show_values(ShowValues show, const void* comparison, rt::TextBuffer& left, rt::TextBuffer& right);

// A condition's outcome and, when it was one comparison, how to show its
// two values. It lives no longer than the assertion.
class Verdict {
 public:
  // The condition as written, converted as `if` would convert it.
  explicit Verdict(bool holds) : holds_(holds) {}

  template <class L, class R, Relation rel>
  explicit Verdict(const Comparison<L, R, rel>& c)
      : holds_(holds_as_written<rel, L, R>(c.left, c.right)), comparison_(&c), show_(&show<L, R, rel>) {}

  bool holds() const { return holds_; }
  bool has_values() const { return show_ != nullptr; }
  // False when they could not be shown (see `show_values`).
  bool values(rt::TextBuffer& left, rt::TextBuffer& right) const {
    return show_values(show_, comparison_, left, right);
  }

 private:
  template <class L, class R, Relation rel>
  static void show(rt::TextBuffer& left, rt::TextBuffer& right, const void* comparison) {
    const auto& c = *static_cast<const Comparison<L, R, rel>*>(comparison);
    repr_operand<R>(left, c.left);
    repr_operand<L>(right, c.right);
  }

  bool holds_;
  const void* comparison_ = nullptr;
  ShowValues show_ = nullptr;
};

template <class L, class R, Relation rel>
  requires(Comparison<L, R, rel>::decomposed)
Verdict verdict_of(const Comparison<L, R, rel>& c) {
  return Verdict(c);
}

// Only in the arm not taken (see the top of this file).
template <class T>
Verdict verdict_of(const T&) {
  return Verdict(true);
}

}  // namespace vorn::detail

VORN_DETAIL_QUIET_END

// The condition of VORN_ASSERT and VORN_CHECK as a Verdict (see the top of
// this file).
#define VORN_DETAIL_VERDICT(cond)                                                       \
  (::vorn::detail::decomposed<decltype(::vorn::detail::Decomposer{} <=> cond)>          \
       ? ::vorn::detail::verdict_of(::vorn::detail::Decomposer{} <=> cond)              \
       : ::vorn::detail::Verdict(::vorn::detail::truth(cond)))

VORN_DETAIL_QUIET_BEGIN

namespace vorn::detail {

template <class... Message>
void assert_condition(vorn::detail::SourceSite where, const Verdict& verdict, const char* condition,
                      const Message&... message) {
  if (!verdict.holds()) [[unlikely]] {
    rt::TextBuffer text;
    write_message(text, message...);
    if (!verdict.has_values()) fail_condition(condition, text.view(), where);
    rt::TextBuffer left;
    rt::TextBuffer right;
    if (!verdict.values(left, right)) fail_condition(condition, text.view(), where);
    fail_condition_values(condition, left.view(), right.view(), text.view(), where);
  }
}

}  // namespace vorn::detail

VORN_DETAIL_QUIET_END
