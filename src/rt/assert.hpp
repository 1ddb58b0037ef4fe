// Assertions for test bodies.
//
// `VORN_ASSERT_EQ(left, right)` does nothing when the two values are equal,
// and otherwise fails the running test with
//   "assertion `left == right` failed\n  left: {left}\n right: {right}"
// located at the assertion's start. Integers are shown in decimal, texts in
// quoted form, booleans as true/false. `VORN_ASSERT(cond)` fails with
// "assertion failed: {cond}".
#pragma once

#include <concepts>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "rt/failure.hpp"

namespace vorn::rt {

// How assertion messages show a value.
std::string debug_repr(std::uint64_t v);
std::string debug_repr(std::int64_t v);
std::string debug_repr(bool v);
std::string debug_repr(std::string_view v);  // quoted, escaped

template <class T>
std::string debug_repr_of(const T& v) {
  if constexpr (std::same_as<T, bool>) return debug_repr(v);
  else if constexpr (std::unsigned_integral<T>) return debug_repr(static_cast<std::uint64_t>(v));
  else if constexpr (std::signed_integral<T>) return debug_repr(static_cast<std::int64_t>(v));
  else if constexpr (std::convertible_to<const T&, std::string_view>) return debug_repr(std::string_view(v));
  else return v.debug_repr();
}

[[noreturn]] void fail_assert_op(const char* op, const std::string& left, const std::string& right,
                                 std::source_location where);

template <class L, class R>
void assert_eq(const L& left, const R& right,
               std::source_location where = std::source_location::current()) {
  if (!(left == right)) fail_assert_op("==", debug_repr_of(left), debug_repr_of(right), where);
}

template <class L, class R>
void assert_ne(const L& left, const R& right,
               std::source_location where = std::source_location::current()) {
  if (left == right) fail_assert_op("!=", debug_repr_of(left), debug_repr_of(right), where);
}

}  // namespace vorn::rt

#define VORN_ASSERT_EQ(left, right) \
  ::vorn::rt::assert_eq((left), (right), std::source_location::current())
#define VORN_ASSERT_NE(left, right) \
  ::vorn::rt::assert_ne((left), (right), std::source_location::current())
#define VORN_ASSERT(cond)                                                              \
  ((cond) ? (void)0                                                                    \
          : ::vorn::rt::raise_failure(std::string("assertion failed: ") + #cond,       \
                                      std::source_location::current()))
