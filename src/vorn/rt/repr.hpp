// How assertion messages show a value: `debug_repr_of(value)`.
//
//   bool                      true, false
//   char                      a quoted character: 'a', '\n', '\'', '\x{ff}'
//   other integers            decimal; `signed char`/`unsigned char` (so
//                             `int8_t`/`uint8_t`), `wchar_t`, `char8_t`,
//                             `char16_t` and `char32_t` are numbers too
//   float, double, long double  the shortest form that reads back to the same
//                             value (1, 0.1, 1e+16, -0, inf, -inf, nan)
//   std::nullptr_t            nullptr
//   texts                     quoted and escaped (see `quoted` in text.hpp):
//                             std::string, std::string_view, anything
//                             convertible to std::string_view, `const char*`
//                             (a null one shows as nullptr) and char arrays
//                             (up to their first NUL, never past their end)
//   enumerations              their `operator<<` when one is declared, else
//                             the underlying integer (an unscoped one based
//                             on char shows as a character where <ostream>
//                             is included, since it converts to char there)
//   other pointers            the address in hexadecimal (0x7ffd...), nullptr
//   a `debug_repr()` member   its result (this comes first, before any rule
//                             above, so a type may choose its own form)
//   an `operator<<`           what it writes to a std::ostream
//   pairs (`.first/.second`)  (first, second)
//   ranges (`.begin/.end`)    [a, b, c], and arrays of anything but char
//
// Any other type is a compile error naming the two ways to make it printable:
// an `operator<<(std::ostream&, const T&)` found beside the type, or a
// `std::string debug_repr() const` member.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

namespace vorn::rt {

std::string debug_repr(std::uint64_t v);
std::string debug_repr(std::int64_t v);
std::string debug_repr(bool v);
std::string debug_repr(std::string_view v);  // quoted, escaped
std::string debug_repr(char v);              // in single quotes, escaped
std::string debug_repr(float v);
std::string debug_repr(double v);
std::string debug_repr(long double v);

namespace detail {

// "0x" and the address in lower-case hexadecimal; "nullptr" for zero.
std::string address_repr(std::uintptr_t address);
// What `write(stream, value)` writes to a fresh std::ostringstream.
std::string stream_repr(void (*write)(std::ostream&, const void*), const void* value);

template <class T>
void write_streamed(std::ostream& os, const void* value) {
  os << *static_cast<const T*>(value);
}

template <class T>
concept HasDebugRepr = requires(const T& v) {
  { v.debug_repr() } -> std::convertible_to<std::string>;
};

// Found without <ostream>: a type's own `operator<<` is found beside it.
template <class T>
concept Streamable = requires(std::ostream& os, const T& v) { os << v; };

template <class T>
concept CharPointer =
    std::is_pointer_v<T> && std::same_as<std::remove_cv_t<std::remove_pointer_t<T>>, char>;

template <class T>
concept CharArray =
    std::is_bounded_array_v<T> && std::same_as<std::remove_cv_t<std::remove_extent_t<T>>, char>;

// Converts to a text (std::nullptr_t would too, to a null one: it is not a text).
template <class T>
concept TextLike = !std::same_as<T, std::nullptr_t> && std::convertible_to<const T&, std::string_view>;

template <class T>
concept PairLike = requires(const T& v) {
  v.first;
  v.second;
};

template <class T>
concept RangeLike = requires(const T& v) {
  v.begin() != v.end();
  *v.begin();
};

template <class>
inline constexpr bool always_false = false;

// The text of a char array: up to its first NUL, at most its whole extent.
template <std::size_t N>
std::string_view array_text(const char (&a)[N]) {
  std::string_view all(a, N);
  return all.substr(0, all.find('\0'));
}

}  // namespace detail

template <class T>
std::string debug_repr_of(const T& v);

namespace detail {

template <class T>
std::string sequence_repr(const T& range) {
  std::string out = "[";
  bool first = true;
  for (const auto& element : range) {
    if (!first) out += ", ";
    first = false;
    out += debug_repr_of(element);
  }
  out += ']';
  return out;
}

}  // namespace detail

template <class T>
std::string debug_repr_of(const T& v) {
  if constexpr (detail::HasDebugRepr<T>) return std::string(v.debug_repr());
  else if constexpr (std::same_as<std::remove_cv_t<T>, bool>) return debug_repr(static_cast<bool>(v));
  else if constexpr (std::same_as<std::remove_cv_t<T>, char>) return debug_repr(static_cast<char>(v));
  else if constexpr (std::unsigned_integral<T>) return debug_repr(static_cast<std::uint64_t>(v));
  else if constexpr (std::signed_integral<T>) return debug_repr(static_cast<std::int64_t>(v));
  else if constexpr (std::floating_point<T>) return debug_repr(v);
  else if constexpr (std::same_as<T, std::nullptr_t>) return "nullptr";
  else if constexpr (detail::CharPointer<T>) return v ? debug_repr(std::string_view(v)) : "nullptr";
  else if constexpr (detail::CharArray<T>) return debug_repr(detail::array_text(v));
  else if constexpr (detail::TextLike<T>) return debug_repr(std::string_view(v));
  else if constexpr (std::is_bounded_array_v<T>) return detail::sequence_repr(v);  // never its address
  else if constexpr (std::is_enum_v<T>) {
    if constexpr (detail::Streamable<T>) return detail::stream_repr(&detail::write_streamed<T>, &v);
    else return debug_repr_of(+static_cast<std::underlying_type_t<T>>(v));  // a char base counts too
  } else if constexpr (std::is_pointer_v<T>) return detail::address_repr(reinterpret_cast<std::uintptr_t>(v));
  else if constexpr (detail::Streamable<T>) return detail::stream_repr(&detail::write_streamed<T>, &v);
  else if constexpr (detail::PairLike<T>) return "(" + debug_repr_of(v.first) + ", " + debug_repr_of(v.second) + ")";
  else if constexpr (detail::RangeLike<T>) return detail::sequence_repr(v);
  else static_assert(detail::always_false<T>,
                     "this value cannot be shown: declare an operator<<(std::ostream&, const T&) "
                     "beside the type, or give it a `std::string debug_repr() const` member");
}

}  // namespace vorn::rt
