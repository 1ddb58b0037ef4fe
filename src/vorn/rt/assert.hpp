// Assertions for test bodies.
//
//   VORN_ASSERT(cond)            VORN_ASSERT(cond, "format", args...)
//   VORN_ASSERT_EQ(left, right)  VORN_ASSERT_EQ(left, right, "format", args...)
//   and likewise VORN_ASSERT_NE, _LT, _LE, _GT, _GE (!=, <, <=, >, >=).
//
// An assertion that holds does nothing. One that does not fails the running
// test (see failure.hpp) at the assertion's start, with the message
//   "assertion `left == right` failed\n  left: {left}\n right: {right}"
//   "assertion failed: {cond}"
// where {op} between `left` and `right` is the assertion's operator, {left}
// and {right} are the two values as repr.hpp shows them, and {cond} is the
// condition as written. A condition that is one comparison at its top level
// (`a == b`, `f(i) + 1 < n`) adds the two values, the condition keeping
// its meaning as written (see decompose.hpp):
//   "assertion failed: {cond}\n  left: {left}\n right: {right}"
// With a message (a format and its arguments, see format.hpp) it follows
// the first line after ": ":
//   "assertion `left < right` failed: step 3\n  left: 7\n right: 5"
//   "assertion failed: queue.empty(): 2 left"
// The message is formatted only when the assertion fails. Each operand is
// evaluated exactly once.
//
// Comparisons: two integers (bool aside; character types by their code
// values) compare as numbers, whatever their signedness (-1 < 0u holds),
// and so does an unscoped enumeration with an integer; two texts of which at
// least one is a `const char*` or a char array compare by their contents (a
// null `const char*` equals only another null one and orders before every
// text); two other arrays compare element by element, as std::array does
// (never by their addresses); anything else through its own operator, each
// assertion through its own (`<=` for _LE, never `!(b < a)`). Floating-point
// values compare as the language does: NaN equals nothing, not even itself;
// a float compared with a double is shown as the double it became
// ("left: 0.10000000149011612" for 0.1f), as the comparison saw it.
//
// `VORN_FAIL("format", args...)` fails the test unconditionally with the
// formatted message alone, `VORN_FAIL()` with "explicit failure";
// `vorn::fail(message, where = here)` is its function form.
//
// The same checks as functions, for code that is not a macro's:
//   vorn::assert_true(cond, message = {}, where = here)
//   vorn::assert_eq(left, right, message = {}, where = here), and _ne, _lt,
//   _le, _gt, _ge
// with the same messages (`assert_true` says "assertion failed" and, with a
// message, "assertion failed: {message}"). The message is a plain text (a
// `const char*`, a std::string or a std::string_view; `vorn::format` builds
// one), made before the call; an empty one counts as none.
#pragma once

#include "vorn/rt/format.hpp"
#include "vorn/rt/macro_location.hpp"
#include "vorn/rt/raise.hpp"
#include "vorn/rt/repr.hpp"
#include "vorn/rt/text_buffer.hpp"
#include "vorn/rt/text_ref.hpp"
#include "vorn/rt/traits.hpp"

namespace vorn::rt {

// Fails with an operator assertion's message (`op` is "==", "<", ...); an
// empty `message` adds nothing.
[[noreturn]] void fail_assert_op(const char* op, TextRef left, TextRef right, TextRef message,
                                 vorn::detail::SourceSite where);

}  // namespace vorn::rt

namespace vorn::detail {

enum class Relation { equal, not_equal, less, less_equal, greater, greater_equal };

template <Relation rel>
constexpr const char* relation_text() {
  if constexpr (rel == Relation::equal) return "==";
  else if constexpr (rel == Relation::not_equal) return "!=";
  else if constexpr (rel == Relation::less) return "<";
  else if constexpr (rel == Relation::less_equal) return "<=";
  else if constexpr (rel == Relation::greater) return ">";
  else return ">=";
}

template <class T>
concept NumericInteger = rt::traits::integral<T> && !rt::traits::same_as<T, bool>;

// The integer type that the mathematical comparisons accept for `T`: itself,
// or for a character type the integer type of its size and signedness.
template <NumericInteger T>
using ComparedInteger =
    rt::traits::conditional_t<rt::traits::is_signed_v<T>, rt::traits::make_signed_t<T>, rt::traits::make_unsigned_t<T>>;

// -1, 0 or 1: two integers compared by value, whatever their signedness.
template <class A, class B>
constexpr int compare_integers(A a, B b) {
  if constexpr (rt::traits::is_signed_v<A> == rt::traits::is_signed_v<B>) {
    return a < b ? -1 : (b < a ? 1 : 0);
  } else if constexpr (rt::traits::is_signed_v<A>) {
    if (a < 0) return -1;
    return compare_integers(static_cast<rt::traits::make_unsigned_t<A>>(a), b);
  } else {
    if (b < 0) return 1;
    return compare_integers(a, static_cast<rt::traits::make_unsigned_t<B>>(b));
  }
}

template <class T>
concept CText = rt::detail::CharPointer<T> || rt::detail::CharArray<T>;

template <class T>
concept TextOperand = CText<T> || rt::detail::TextLike<T>;

// A text operand, with a null `const char*` kept apart from the empty text.
struct TextView {
  bool null;
  rt::TextRef text;
};

template <class T>
constexpr TextView text_view(const T& v) {
  if constexpr (rt::detail::CharPointer<T>) return v ? TextView{false, v} : TextView{true, {}};
  else if constexpr (rt::detail::CharArray<T>) return {false, rt::detail::array_text(v)};
  else return {false, rt::TextRef(v)};
}

// -1, 0 or 1, bytes compared as unsigned chars.
constexpr int compare_texts(TextView a, TextView b) {
  if (a.null || b.null) return a.null == b.null ? 0 : (a.null ? -1 : 1);
  const std::size_t n = a.text.size < b.text.size ? a.text.size : b.text.size;
  const int c = n == 0 ? 0 : __builtin_memcmp(a.text.data, b.text.data, n);
  if (c != 0) return c < 0 ? -1 : 1;
  return a.text.size < b.text.size ? -1 : (a.text.size > b.text.size ? 1 : 0);
}

template <Relation rel>
constexpr bool holds_order(int c) {
  if constexpr (rel == Relation::equal) return c == 0;
  else if constexpr (rel == Relation::not_equal) return c != 0;
  else if constexpr (rel == Relation::less) return c < 0;
  else if constexpr (rel == Relation::less_equal) return c <= 0;
  else if constexpr (rel == Relation::greater) return c > 0;
  else return c >= 0;
}

// An enumeration that converts to its integer by itself (an unscoped one).
template <class T>
concept UnscopedEnum =
    rt::traits::is_enum_v<T> && rt::traits::is_convertible_v<const T&, rt::traits::underlying_type_t<T>>;

// Two arrays that are not texts, neither of which the language compares by
// its contents (it compares their addresses, and warns).
template <class L, class R>
concept ElementArrays = rt::traits::is_bounded_array_v<L> && rt::traits::is_bounded_array_v<R> &&
                        !CText<L> && !CText<R>;

template <Relation rel, class L, class R>
constexpr bool holds(const L& l, const R& r);

// The comparisons below meet the user's two operands as the user's own
// `a == b` meets them, with the language's conversions (a float to double,
// an integer to float) and a float's exact `==`. The warnings those draw
// (-Wconversion, -Wdouble-promotion, -Wfloat-equal, ...) would name this
// file, where the user can change nothing, and would fire where the user's
// line does not (the constant in `f < 1` is a variable here); they stay
// quiet here. A condition written out, VORN_ASSERT(a < b), is also compiled
// as written at the user's line, where its own warnings show, once.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wfloat-conversion"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wfloat-equal"
#endif
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wunknown-warning-option"
#pragma clang diagnostic ignored "-Wimplicit-int-float-conversion"
#pragma clang diagnostic ignored "-Wunsafe-buffer-usage"
#endif

// Arrays compare as their elements do, one by one, as std::array does: the
// first pair of elements that differ decides, or else the shorter array
// orders first.
template <Relation rel, class L, std::size_t M, class R, std::size_t N>
constexpr bool holds_elements(const L (&l)[M], const R (&r)[N]) {
  const std::size_t n = M < N ? M : N;
  for (std::size_t i = 0; i < n; ++i) {
    if (holds<Relation::equal>(l[i], r[i])) continue;
    if constexpr (rel == Relation::equal) return false;
    else if constexpr (rel == Relation::not_equal) return true;
    else return holds<rel>(l[i], r[i]);
  }
  return holds_order<rel>(M < N ? -1 : (M > N ? 1 : 0));
}

template <Relation rel, class L, class R>
constexpr bool holds(const L& l, const R& r) {
  if constexpr (NumericInteger<L> && NumericInteger<R>) {
    return holds_order<rel>(compare_integers(static_cast<ComparedInteger<L>>(l),
                                             static_cast<ComparedInteger<R>>(r)));
  } else if constexpr (UnscopedEnum<L> && NumericInteger<R>) {
    // An unscoped enumeration's value meets an integer as a number, so that
    // its signedness neither changes the result nor warns.
    return holds<rel>(static_cast<rt::traits::underlying_type_t<L>>(l), r);
  } else if constexpr (NumericInteger<L> && UnscopedEnum<R>) {
    return holds<rel>(l, static_cast<rt::traits::underlying_type_t<R>>(r));
  } else if constexpr ((CText<L> || CText<R>) && TextOperand<L> && TextOperand<R>) {
    return holds_order<rel>(compare_texts(text_view(l), text_view(r)));
  } else if constexpr (ElementArrays<L, R>) {
    return holds_elements<rel>(l, r);
  } else {
    if constexpr (rel == Relation::equal) return static_cast<bool>(l == r);
    else if constexpr (rel == Relation::not_equal) return static_cast<bool>(l != r);
    else if constexpr (rel == Relation::less) return static_cast<bool>(l < r);
    else if constexpr (rel == Relation::less_equal) return static_cast<bool>(l <= r);
    else if constexpr (rel == Relation::greater) return static_cast<bool>(l > r);
    else return static_cast<bool>(l >= r);
  }
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// An atomic operand is read once, so that the value compared is the value
// shown; any other operand is passed on as it is.
template <class T>
constexpr decltype(auto) operand_value(const T& v) {
  if constexpr (rt::detail::AtomicLike<T>) return v.load();
  else return (v);
}

template <class L, class R>
concept AtomicOperand = rt::detail::AtomicLike<L> || rt::detail::AtomicLike<R>;

// The message of a macro that takes one ("format", args... after its
// operands), written by the function VORN_DETAIL_MESSAGE makes; nothing
// without one.
template <class... Message>
void write_message(rt::TextBuffer& out, const Message&... message) {
  (message(out), ...);
}

// Shows an operand of a failed comparison. A floating-point operand compared
// with a wider one is shown as the value the comparison saw, so that a float
// 0.1f beside a double 0.1 is 0.10000000149011612, never a second "0.1".
template <class Other, class T>
void repr_operand(rt::TextBuffer& out, const T& v) {
  if constexpr (rt::traits::floating_point<T> && rt::traits::floating_point<Other>) {
    using Compared = rt::traits::common_arithmetic_t<T, Other>;
    rt::repr_into(out, static_cast<Compared>(v));
  } else {
    rt::repr_into(out, v);
  }
}

template <Relation rel, class L, class R>
[[noreturn]] void fail_relation(const L& l, const R& r, rt::TextRef message,
                                vorn::detail::SourceSite where) {
  rt::TextBuffer left;
  rt::TextBuffer right;
  repr_operand<R>(left, l);
  repr_operand<L>(right, r);
  rt::fail_assert_op(relation_text<rel>(), left.view(), right.view(), message, where);
}

// The macros' forms, with the location first (see macro_location.hpp).
// `message(buffer)` writes the message; it is called only on failure.
template <Relation rel, class L, class R, class... Message>
void assert_relation(vorn::detail::SourceSite where, const L& l, const R& r,
                     const Message&... message) {
  if constexpr (AtomicOperand<L, R>) {
    assert_relation<rel>(where, operand_value(l), operand_value(r), message...);
  } else if (!holds<rel>(l, r)) [[unlikely]] {
    rt::TextBuffer text;
    write_message(text, message...);
    fail_relation<rel>(l, r, text.view(), where);
  }
}

// "assertion failed: {condition}", then ": {message}" when there is one.
[[noreturn]] void fail_condition(const char* condition, rt::TextRef message,
                                 vorn::detail::SourceSite where);

// A condition as `if` takes it. Scalars come by value, so that a bit-field
// may be one; class types by reference, so that a conversion of a non-const
// object or an rvalue still applies.
template <class T>
  requires(!__is_class(T) && !__is_union(T))
constexpr bool truth(T condition) {
  return static_cast<bool>(condition);
}
template <class T>
  requires(__is_class(rt::traits::remove_cvref_t<T>) || __is_union(rt::traits::remove_cvref_t<T>))
constexpr bool truth(T&& condition) {
  return static_cast<bool>(static_cast<T&&>(condition));
}

// The same with the two values of a condition that is one comparison,
// "\n  left: {left}\n right: {right}" after the first line.
[[noreturn]] void fail_condition_values(const char* condition, rt::TextRef left, rt::TextRef right,
                                        rt::TextRef message, vorn::detail::SourceSite where);

// The function forms'.
template <Relation rel, class L, class R>
void assert_function(const L& l, const R& r, rt::TextRef message, vorn::detail::SourceSite where) {
  if constexpr (AtomicOperand<L, R>) assert_function<rel>(operand_value(l), operand_value(r), message, where);
  else if (!holds<rel>(l, r)) [[unlikely]]
    fail_relation<rel>(l, r, message, where);
}

}  // namespace vorn::detail

namespace vorn {

// Fails the running test with `message`.
[[noreturn]] void fail(rt::TextRef message,
                       vorn::detail::SourceSite where = vorn::detail::SourceSite::current());

// "assertion failed", or "assertion failed: {message}".
void assert_true(bool cond, rt::TextRef message = {},
                 vorn::detail::SourceSite where = vorn::detail::SourceSite::current());

template <class L, class R>
void assert_eq(const L& left, const R& right, rt::TextRef message = {},
               vorn::detail::SourceSite where = vorn::detail::SourceSite::current()) {
  detail::assert_function<detail::Relation::equal>(left, right, message, where);
}

template <class L, class R>
void assert_ne(const L& left, const R& right, rt::TextRef message = {},
               vorn::detail::SourceSite where = vorn::detail::SourceSite::current()) {
  detail::assert_function<detail::Relation::not_equal>(left, right, message, where);
}

template <class L, class R>
void assert_lt(const L& left, const R& right, rt::TextRef message = {},
               vorn::detail::SourceSite where = vorn::detail::SourceSite::current()) {
  detail::assert_function<detail::Relation::less>(left, right, message, where);
}

template <class L, class R>
void assert_le(const L& left, const R& right, rt::TextRef message = {},
               vorn::detail::SourceSite where = vorn::detail::SourceSite::current()) {
  detail::assert_function<detail::Relation::less_equal>(left, right, message, where);
}

template <class L, class R>
void assert_gt(const L& left, const R& right, rt::TextRef message = {},
               vorn::detail::SourceSite where = vorn::detail::SourceSite::current()) {
  detail::assert_function<detail::Relation::greater>(left, right, message, where);
}

template <class L, class R>
void assert_ge(const L& left, const R& right, rt::TextRef message = {},
               vorn::detail::SourceSite where = vorn::detail::SourceSite::current()) {
  detail::assert_function<detail::Relation::greater_equal>(left, right, message, where);
}

}  // namespace vorn

namespace vorn::detail {

// `VORN_FAIL()`, given no message.
[[noreturn]] void fail_at(vorn::detail::SourceSite where);

template <class... Args>
[[noreturn]] void fail_at(vorn::detail::SourceSite where, FormatString<sizeof...(Args)> fmt,
                          const Args&... args) {
  rt::TextBuffer text;
  format_into(text, fmt, args...);
  vorn::fail(text.view(), where);
}

}  // namespace vorn::detail

// ", function writing the message" when a macro is given one ("format",
// args... after its operands).
#define VORN_DETAIL_MESSAGE(...)                                             \
  __VA_OPT__(, [&](::vorn::rt::TextBuffer& vorn_detail_message_out) {        \
    ::vorn::detail::format_into(vorn_detail_message_out, __VA_ARGS__);       \
  })

// Object-like, so that the location is the macro's start with either
// compiler (see macro_location.hpp): each names the call and its location,
// and the helper after it takes the user's arguments and closes the call.
#define VORN_DETAIL_ASSERT_OP(rel) \
  ::vorn::detail::assert_relation<::vorn::detail::Relation::rel>(VORN_DETAIL_HERE, VORN_DETAIL_OPERANDS
// The tails shared by the comparison and condition macros: the operands, and
// the message made on failure only. The condition is converted as `if` would
// convert it, in a template: a cast written in the user's file would be
// useless (-Wuseless-cast) when the condition is a bool already.
#define VORN_DETAIL_OPERANDS(left, right, ...) (left), (right) VORN_DETAIL_MESSAGE(__VA_ARGS__))
// A condition that is one comparison is taken apart, so that its report
// shows the two values (see decompose.hpp).
#define VORN_DETAIL_CONDITION(cond, ...) \
  VORN_DETAIL_VERDICT(cond), #cond VORN_DETAIL_MESSAGE(__VA_ARGS__))

#define VORN_ASSERT_EQ VORN_DETAIL_ASSERT_OP(equal)
#define VORN_ASSERT_NE VORN_DETAIL_ASSERT_OP(not_equal)
#define VORN_ASSERT_LT VORN_DETAIL_ASSERT_OP(less)
#define VORN_ASSERT_LE VORN_DETAIL_ASSERT_OP(less_equal)
#define VORN_ASSERT_GT VORN_DETAIL_ASSERT_OP(greater)
#define VORN_ASSERT_GE VORN_DETAIL_ASSERT_OP(greater_equal)

#define VORN_ASSERT ::vorn::detail::assert_condition(VORN_DETAIL_HERE, VORN_DETAIL_CONDITION

#define VORN_FAIL ::vorn::detail::fail_at(VORN_DETAIL_HERE VORN_DETAIL_FAIL_MESSAGE
#define VORN_DETAIL_FAIL_MESSAGE(...) __VA_OPT__(, __VA_ARGS__))

// The condition macros' machinery, which builds on the comparisons above.
#include "vorn/rt/decompose.hpp"
