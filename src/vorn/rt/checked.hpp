// Integer arithmetic that traps instead of wrapping.
//
//   vorn::checked_add(a, b)   "attempt to add with overflow"
//   vorn::checked_sub(a, b)   "attempt to subtract with overflow"
//   vorn::checked_mul(a, b)   "attempt to multiply with overflow"
//   vorn::checked_div(a, b)   "attempt to divide by zero",
//                             "attempt to divide with overflow"
//   vorn::checked_rem(a, b)   "attempt to calculate the remainder with a divisor of zero",
//                             "attempt to calculate the remainder with overflow"
//   vorn::checked_pow(a, e)   "attempt to multiply with overflow",
//                             "attempt to raise to a negative power"
//
// and the macros VORN_CHECKED_ADD, _SUB, _MUL, _DIV, _REM and _POW, which
// pass the location of the expression's start. A trap raises a failure (see
// failure.hpp) at the caller's location.
//
// Types: any integer types but bool, up to 64 bits (character types count as
// integers). The result has the type of the first operand. Both operands are
// taken at their exact values, never converted first, and the operation traps
// when its exact result does not fit the result type: `checked_add(uint8_t{250}, 10)`
// traps, `checked_sub(5u, -3)` is 8u, `checked_div(int8_t{-128}, -1)` traps.
// Division truncates towards zero; a remainder has the sign of the dividend
// and traps exactly where the quotient would (as the language leaves both
// undefined there). The exponent of `checked_pow` is any integer type; every
// multiplication it makes is checked.
#pragma once

#include <cstdint>

#include "vorn/rt/macro_location.hpp"
#include "vorn/rt/raise.hpp"
#include "vorn/rt/traits.hpp"

namespace vorn {

namespace detail {

template <class T>
concept CheckedInteger = rt::traits::integral<T> && !rt::traits::same_as<T, bool> && sizeof(T) <= 8;

// The least value of a signed integer type, without <limits>.
template <class T>
constexpr T smallest() {
  return static_cast<T>(-static_cast<T>(static_cast<rt::traits::make_unsigned_t<T>>(-1) >> 1) - 1);
}

// Wide enough for the exact quotient and remainder of any two operands.
__extension__ using WideInteger = __int128;

}  // namespace detail

template <detail::CheckedInteger A, detail::CheckedInteger B>
constexpr A checked_add(A a, B b, vorn::detail::SourceSite where = vorn::detail::SourceSite::current()) {
  A r{};
  if (__builtin_add_overflow(a, b, &r)) [[unlikely]]
    rt::raise_failure("attempt to add with overflow", where);
  return r;
}

template <detail::CheckedInteger A, detail::CheckedInteger B>
constexpr A checked_sub(A a, B b, vorn::detail::SourceSite where = vorn::detail::SourceSite::current()) {
  A r{};
  if (__builtin_sub_overflow(a, b, &r)) [[unlikely]]
    rt::raise_failure("attempt to subtract with overflow", where);
  return r;
}

template <detail::CheckedInteger A, detail::CheckedInteger B>
constexpr A checked_mul(A a, B b, vorn::detail::SourceSite where = vorn::detail::SourceSite::current()) {
  A r{};
  if (__builtin_mul_overflow(a, b, &r)) [[unlikely]]
    rt::raise_failure("attempt to multiply with overflow", where);
  return r;
}

namespace detail {

// Whether the exact quotient `a / b` (b not 0) fits A.
template <class A, class B>
constexpr bool quotient_fits(A a, B b) {
  if constexpr (rt::traits::same_as<A, B>) {
    if constexpr (rt::traits::is_signed_v<A>) return !(a == smallest<A>() && b == -1);
    else return true;
  } else {
    A q{};
    return !__builtin_add_overflow(WideInteger{a} / WideInteger{b}, 0, &q);
  }
}

}  // namespace detail

template <detail::CheckedInteger A, detail::CheckedInteger B>
constexpr A checked_div(A a, B b, vorn::detail::SourceSite where = vorn::detail::SourceSite::current()) {
  if (b == 0) [[unlikely]]
    rt::raise_failure("attempt to divide by zero", where);
  if (!detail::quotient_fits(a, b)) [[unlikely]]
    rt::raise_failure("attempt to divide with overflow", where);
  if constexpr (rt::traits::same_as<A, B>) return static_cast<A>(a / b);
  else return static_cast<A>(detail::WideInteger{a} / detail::WideInteger{b});
}

// |a % b| <= |a|, with the sign of a: the remainder fits wherever a does.
template <detail::CheckedInteger A, detail::CheckedInteger B>
constexpr A checked_rem(A a, B b, vorn::detail::SourceSite where = vorn::detail::SourceSite::current()) {
  if (b == 0) [[unlikely]]
    rt::raise_failure("attempt to calculate the remainder with a divisor of zero", where);
  if (!detail::quotient_fits(a, b)) [[unlikely]]
    rt::raise_failure("attempt to calculate the remainder with overflow", where);
  if constexpr (rt::traits::same_as<A, B>) return static_cast<A>(a % b);
  else return static_cast<A>(detail::WideInteger{a} % detail::WideInteger{b});
}

// `base` raised to `exp` by repeated squaring.
template <detail::CheckedInteger A, detail::CheckedInteger E>
constexpr A checked_pow(A base, E exp, vorn::detail::SourceSite where = vorn::detail::SourceSite::current()) {
  if constexpr (rt::traits::is_signed_v<E>) {
    if (exp < 0) [[unlikely]]
      rt::raise_failure("attempt to raise to a negative power", where);
  }
  auto e = static_cast<rt::traits::make_unsigned_t<E>>(exp);
  if (e == 0) return A{1};
  A acc{1};
  while (e > 1) {
    if (e & 1) acc = checked_mul(acc, base, where);
    e /= 2;
    base = checked_mul(base, base, where);
  }
  return checked_mul(acc, base, where);
}

}  // namespace vorn

namespace vorn::detail {

// The checked operations at a location fixed beforehand, for the macros.
struct CheckedAt {
  vorn::detail::SourceSite where;

  template <CheckedInteger A, CheckedInteger B>
  constexpr A checked_add(A a, B b) const { return vorn::checked_add(a, b, where); }
  template <CheckedInteger A, CheckedInteger B>
  constexpr A checked_sub(A a, B b) const { return vorn::checked_sub(a, b, where); }
  template <CheckedInteger A, CheckedInteger B>
  constexpr A checked_mul(A a, B b) const { return vorn::checked_mul(a, b, where); }
  template <CheckedInteger A, CheckedInteger B>
  constexpr A checked_div(A a, B b) const { return vorn::checked_div(a, b, where); }
  template <CheckedInteger A, CheckedInteger B>
  constexpr A checked_rem(A a, B b) const { return vorn::checked_rem(a, b, where); }
  template <CheckedInteger A, CheckedInteger E>
  constexpr A checked_pow(A base, E exp) const { return vorn::checked_pow(base, exp, where); }
};

}  // namespace vorn::detail

// Object-like, so that the location is the macro's start with either
// compiler (see macro_location.hpp); the arguments are an ordinary call's.
#define VORN_CHECKED_ADD ::vorn::detail::CheckedAt{VORN_DETAIL_HERE}.checked_add
#define VORN_CHECKED_SUB ::vorn::detail::CheckedAt{VORN_DETAIL_HERE}.checked_sub
#define VORN_CHECKED_MUL ::vorn::detail::CheckedAt{VORN_DETAIL_HERE}.checked_mul
#define VORN_CHECKED_DIV ::vorn::detail::CheckedAt{VORN_DETAIL_HERE}.checked_div
#define VORN_CHECKED_REM ::vorn::detail::CheckedAt{VORN_DETAIL_HERE}.checked_rem
#define VORN_CHECKED_POW ::vorn::detail::CheckedAt{VORN_DETAIL_HERE}.checked_pow
