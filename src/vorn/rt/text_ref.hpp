// A borrowed text: a pointer and a length, made from whatever text a caller
// has, so that the headers every test file reaches need neither <string> nor
// <string_view>.
//
// std::string and std::string_view are told by their shape (a `traits_type`,
// a `data()` of chars and a `size()`), never by including their headers.
#pragma once

#include <cstddef>

#include "vorn/rt/traits.hpp"

namespace vorn::rt {

// std::string, std::string_view and texts made like them.
template <class T>
concept StringShaped = requires(const T& t) {
  typename T::traits_type;
  requires rt::traits::same_as<typename T::value_type, char>;
  { t.data() } -> rt::traits::convertible_to<const char*>;
  { t.size() } -> rt::traits::convertible_to<std::size_t>;
};

struct TextRef {
  const char* data = "";
  std::size_t size = 0;

  constexpr TextRef() = default;
  constexpr TextRef(const char* text)
      : data(text != nullptr ? text : ""), size(text != nullptr ? __builtin_strlen(text) : 0) {}
  constexpr TextRef(const char* bytes, std::size_t length) : data(bytes), size(length) {}
  template <StringShaped Text>
  constexpr TextRef(const Text& text) : data(text.data()), size(text.size()) {}

  constexpr bool empty() const { return size == 0; }
};

}  // namespace vorn::rt
