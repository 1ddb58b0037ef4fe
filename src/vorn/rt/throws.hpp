// Assertions and checks about exceptions.
//
//   VORN_ASSERT_THROWS(expr, Type)         expr throws a `Type` (or something derived from it)
//   VORN_ASSERT_THROWS_WITH(expr, "text")  expr throws a `std::exception` whose what()
//                                          contains "text"
//   VORN_ASSERT_NO_THROW(expr)             expr throws nothing
//   VORN_CHECK_THROWS, VORN_CHECK_THROWS_WITH, VORN_CHECK_NO_THROW: the
//   non-fatal forms (check.hpp)
//   (each also with "format", args... after its operands)
//
// `expr` is evaluated once (its value, if any, is dropped). When it does not
// behave as asked, the failure is reported at the macro's first character:
//   "assertion failed: {expr} throws {Type}\nthrown: {thrown}"
//   "assertion failed: {expr} throws with {text}\nthrown: {thrown}"
//   "assertion failed: {expr} throws nothing\nthrown: {thrown}"
// with `expr`, `Type` and the text as written, a message after ": " on the
// first line when one is given, and {thrown} either "nothing", or the thrown
// exception's type in backquotes followed, for a `std::exception`, by ": "
// and its what(): "`std::out_of_range`: index 7 past the end". The checks say
// "check failed" for "assertion failed".
//
// A failure raised inside `expr` (a failed assertion in a helper, say) is
// never taken for the expected exception, nor for a thrown one: it goes on
// unwinding and fails the test as it would anywhere else; so does a skip
// (skip.hpp). `Type` cannot name the failure's own type. A type written with a
// comma outside parentheses needs an alias (`using Error = std::pair<A, B>;`).
#pragma once

#include "vorn/rt/check.hpp"
#include "vorn/rt/macro_location.hpp"
#include "vorn/rt/skip.hpp"
#include "vorn/rt/text_buffer.hpp"
#include "vorn/rt/text_ref.hpp"
#include "vorn/rt/traits.hpp"

namespace vorn::detail {

// To be called inside `catch (...)`. Rethrows what must go on unwinding: a
// raised failure, a skip, a thread cancellation.
void pass_on_raised();

// To be called inside `catch (...)`, after `pass_on_raised`: writes
// "`{type}`", then ": {what()}" for a `std::exception`, to `description`, and
// tells whether the exception is a `std::exception` whose what() contains
// `text`.
bool describe_thrown(rt::TextBuffer& description, rt::TextRef text = {});

// "{word} failed: {condition}", ": {message}" unless it is empty, then
// "\nthrown: {thrown}"; raised for an assertion, recorded for a check.
void fail_throws(bool fatal, const char* condition, rt::TextRef thrown, rt::TextRef message,
                 vorn::detail::SourceSite where);

template <class Type>
inline constexpr bool kCatchable =
    rt::traits::is_object_v<Type> && !rt::traits::is_array_v<Type> &&
    !rt::traits::is_same_v<rt::traits::remove_cv_t<Type>, rt::Failure> &&
    !rt::traits::is_same_v<rt::traits::remove_cv_t<Type>, rt::Skip>;

// Fails for the exception in flight; inside `catch (...)` only.
template <class... Message>
void fail_thrown(bool fatal, const char* condition, rt::TextBuffer& description,
                 vorn::detail::SourceSite where, const Message&... message) {
  rt::TextBuffer text;
  write_message(text, message...);
  fail_throws(fatal, condition, description.view(), text.view(), where);
}

template <class... Message>
void fail_nothing_thrown(bool fatal, const char* condition, vorn::detail::SourceSite where,
                         const Message&... message) {
  rt::TextBuffer text;
  write_message(text, message...);
  fail_throws(fatal, condition, "nothing", text.view(), where);
}

// Neither a raised failure nor a skip can be caught as `Type` (see
// `kCatchable`: neither has a base), so both reach `catch (...)`, which
// passes them on.
template <bool Fatal, class Type, class Expr, class... Message>
void check_throws(vorn::detail::SourceSite where, rt::traits::type_identity<Type>, const Expr& expr,
                  const char* condition, const Message&... message) {
  static_assert(kCatchable<Type>,
                "VORN_ASSERT_THROWS and VORN_CHECK_THROWS expect an exception type (not a "
                "reference, an array, or the type of a raised failure or of a skip)");
  if constexpr (kCatchable<Type>) {
    try {
      expr();
    } catch (const Type&) {
      return;
    } catch (...) {
      pass_on_raised();
      rt::TextBuffer description;
      describe_thrown(description);
      fail_thrown(Fatal, condition, description, where, message...);
      return;
    }
    fail_nothing_thrown(Fatal, condition, where, message...);
  }
}

template <bool Fatal, class Expr, class Text, class... Message>
void check_throws_with(vorn::detail::SourceSite where, const Expr& expr, const Text& text,
                       const char* condition, const Message&... message) {
  constexpr bool is_text = rt::traits::is_convertible_v<const Text&, rt::TextRef>;
  static_assert(is_text, "VORN_ASSERT_THROWS_WITH and VORN_CHECK_THROWS_WITH expect a text");
  if constexpr (is_text) {
    try {
      expr();
    } catch (...) {
      pass_on_raised();
      rt::TextBuffer description;
      if (describe_thrown(description, rt::TextRef(text))) return;
      fail_thrown(Fatal, condition, description, where, message...);
      return;
    }
    fail_nothing_thrown(Fatal, condition, where, message...);
  }
}

template <bool Fatal, class Expr, class... Message>
void check_no_throw(vorn::detail::SourceSite where, const Expr& expr, const char* condition,
                    const Message&... message) {
  try {
    expr();
  } catch (...) {
    pass_on_raised();
    rt::TextBuffer description;
    describe_thrown(description);
    fail_thrown(Fatal, condition, description, where, message...);
  }
}

}  // namespace vorn::detail

// Object-like, so that the location is the macro's start with either
// compiler (see macro_location.hpp); the exception type travels as a tag.
#define VORN_DETAIL_THROWS_ARGS(expr, Type, ...)                              \
  ::vorn::rt::traits::type_identity<Type>{}, [&] { (void)(expr); }, #expr " throws " #Type \
  VORN_DETAIL_MESSAGE(__VA_ARGS__))
#define VORN_DETAIL_THROWS_WITH_ARGS(expr, text, ...)                        \
  [&] { (void)(expr); }, (text), #expr " throws with " #text                 \
  VORN_DETAIL_MESSAGE(__VA_ARGS__))
#define VORN_DETAIL_NO_THROW_ARGS(expr, ...) \
  [&] { (void)(expr); }, #expr " throws nothing" VORN_DETAIL_MESSAGE(__VA_ARGS__))

#define VORN_ASSERT_THROWS ::vorn::detail::check_throws<true>(VORN_DETAIL_HERE, VORN_DETAIL_THROWS_ARGS
#define VORN_CHECK_THROWS ::vorn::detail::check_throws<false>(VORN_DETAIL_HERE, VORN_DETAIL_THROWS_ARGS
#define VORN_ASSERT_THROWS_WITH \
  ::vorn::detail::check_throws_with<true>(VORN_DETAIL_HERE, VORN_DETAIL_THROWS_WITH_ARGS
#define VORN_CHECK_THROWS_WITH \
  ::vorn::detail::check_throws_with<false>(VORN_DETAIL_HERE, VORN_DETAIL_THROWS_WITH_ARGS
#define VORN_ASSERT_NO_THROW ::vorn::detail::check_no_throw<true>(VORN_DETAIL_HERE, VORN_DETAIL_NO_THROW_ARGS
#define VORN_CHECK_NO_THROW ::vorn::detail::check_no_throw<false>(VORN_DETAIL_HERE, VORN_DETAIL_NO_THROW_ARGS
