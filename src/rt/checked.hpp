// Unsigned 64-bit arithmetic that traps instead of wrapping.
//
// A trap raises a failure (see failure.hpp) at the caller's source location:
// "attempt to divide by zero" for a zero divisor, "attempt to multiply with
// overflow" for a product that does not fit. The macros pass the location of
// the expression's start.
#pragma once

#include <cstdint>
#include <source_location>

#include "rt/failure.hpp"

namespace vorn::rt {

// `a / b`, truncating; traps a zero divisor.
inline std::uint64_t checked_div(std::uint64_t a, std::uint64_t b,
                                 std::source_location where = std::source_location::current()) {
  if (b == 0) raise_failure("attempt to divide by zero", where);
  return a / b;
}

// `a * b`; traps an overflow.
inline std::uint64_t checked_mul(std::uint64_t a, std::uint64_t b,
                                 std::source_location where = std::source_location::current()) {
  std::uint64_t r;
  if (__builtin_mul_overflow(a, b, &r)) raise_failure("attempt to multiply with overflow", where);
  return r;
}

// `base` raised to `exp` by repeated squaring; every multiplication it makes
// is checked.
inline std::uint64_t checked_pow(std::uint64_t base, std::uint32_t exp,
                                 std::source_location where = std::source_location::current()) {
  std::uint64_t acc = 1;
  if (exp == 0) return 1;
  while (exp > 1) {
    if (exp & 1) acc = checked_mul(acc, base, where);
    exp /= 2;
    base = checked_mul(base, base, where);
  }
  return checked_mul(acc, base, where);
}

}  // namespace vorn::rt

#define VORN_CHECKED_DIV(a, b) ::vorn::rt::checked_div((a), (b), std::source_location::current())
#define VORN_CHECKED_POW(a, b) ::vorn::rt::checked_pow((a), (b), std::source_location::current())
