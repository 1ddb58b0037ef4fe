// How values are shown in failure messages and in the names of
// value-parameterised tests: testing::PrintToString and the PrintTo
// customisation point.
//
// A type is shown, in this order of preference, by a `PrintTo(const T&,
// std::ostream*)` found beside it (argument-dependent lookup), by its
// `operator<<`, as a container "{ 1, 2, 3 }" (at most 32 elements, then
// "..."), a tuple or pair "(1, \"x\")", an optional "(3)" / "(nullopt)", and
// otherwise as its bytes ("8-byte object <01-00 00-00 02-00 00-00>").
// Built-in types: bool as true/false, characters as 'a' (97, 0x61), texts
// quoted and escaped, null pointers as NULL, nullptr as (nullptr), other
// pointers as their address, floating point with six significant digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace testing {
namespace internal {

// The quoted, escaped form of a text, "\"tab\\t\"".
std::string quoted_text(std::string_view text);
// A character as 'a' (97, 0x61); `code` is its value.
std::string quoted_char(char c, long long code);
// The bytes of an object: "N-byte object <01-00 ...>".
std::string object_bytes(const unsigned char* bytes, std::size_t size);

template <class T>
struct IsStdOptional : std::false_type {};
template <class T>
struct IsStdOptional<std::optional<T>> : std::true_type {};

template <class T>
concept TupleLike = requires { typename std::tuple_size<T>::type; } && !requires(const T& v) {
  std::begin(v);
};

template <class T>
concept Streamable = requires(std::ostream& os, const T& v) { os << v; };

template <class T>
concept Container = requires(const T& v) {
  std::begin(v);
  std::end(v);
};

template <class T>
void UniversalPrint(const T& value, std::ostream* os);

template <class T>
void print_default(const T& value, std::ostream* os) {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<U, bool>) {
    *os << (value ? "true" : "false");
  } else if constexpr (std::is_same_v<U, char> || std::is_same_v<U, signed char> ||
                       std::is_same_v<U, unsigned char> || std::is_same_v<U, char8_t>) {
    *os << quoted_char(static_cast<char>(value), static_cast<long long>(value));
  } else if constexpr (std::is_same_v<U, wchar_t> || std::is_same_v<U, char16_t> ||
                       std::is_same_v<U, char32_t>) {
    const auto code = static_cast<long long>(value);
    *os << (std::is_same_v<U, wchar_t> ? "L" : std::is_same_v<U, char16_t> ? "u" : "U")
        << quoted_char(code >= 0 && code < 0x80 ? static_cast<char>(code) : '?', code);
  } else if constexpr (std::is_integral_v<U>) {
    *os << +value;
  } else if constexpr (std::is_floating_point_v<U>) {
    *os << value;
  } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
    *os << "(nullptr)";
  } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
    if (value == nullptr) *os << "NULL";
    else *os << quoted_text(value);
  } else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, std::string_view>) {
    *os << quoted_text(value);
  } else if constexpr (std::is_array_v<U> &&
                       std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char>) {
    *os << quoted_text(std::string_view(value, std::extent_v<U> > 0 && value[std::extent_v<U> - 1] == '\0'
                                                   ? std::extent_v<U> - 1
                                                   : std::extent_v<U>));
  } else if constexpr (std::is_pointer_v<U> || std::is_member_pointer_v<U>) {
    if (value == nullptr) {
      *os << "NULL";
    } else if constexpr (std::is_function_v<std::remove_pointer_t<U>>) {
      *os << reinterpret_cast<const void*>(value);
    } else if constexpr (std::is_pointer_v<U>) {
      *os << static_cast<const volatile void*>(value);
    } else {
      *os << object_bytes(reinterpret_cast<const unsigned char*>(&value), sizeof(value));
    }
  } else if constexpr (IsStdOptional<U>::value) {
    if (value) {
      *os << '(';
      UniversalPrint(*value, os);
      *os << ')';
    } else {
      *os << "(nullopt)";
    }
  } else if constexpr (Streamable<U>) {
    *os << value;
  } else if constexpr (Container<U>) {
    std::size_t count = 0;
    *os << '{';
    for (const auto& element : value) {
      if (count == 32) {
        *os << ", ...";
        break;
      }
      *os << (count == 0 ? " " : ", ");
      UniversalPrint(element, os);
      ++count;
    }
    *os << (count == 0 ? "}" : " }");
  } else if constexpr (TupleLike<U>) {
    *os << '(';
    std::apply(
        [os](const auto&... element) {
          std::size_t i = 0;
          ((*os << (i++ == 0 ? "" : ", "), UniversalPrint(element, os)), ...);
        },
        value);
    *os << ')';
  } else if constexpr (std::is_enum_v<U>) {
    *os << +static_cast<std::underlying_type_t<U>>(value);
  } else {
    *os << object_bytes(reinterpret_cast<const unsigned char*>(std::addressof(value)),
                        sizeof(value));
  }
}

// The fallback that a user's `PrintTo` beside their type takes precedence
// over (it is a better match than this template, or a more specialised one).
template <class T>
void PrintTo(const T& value, std::ostream* os) {
  print_default(value, os);
}

template <class T>
void UniversalPrint(const T& value, std::ostream* os) {
  PrintTo(value, os);  // argument-dependent lookup finds the user's
}

}  // namespace internal

template <class T>
std::string PrintToString(const T& value) {
  std::ostringstream os;
  internal::UniversalPrint(value, &os);
  return os.str();
}

// The parameter name generator that names each parameter after its value.
struct PrintToStringParamName {
  template <class ParamInfo>
  std::string operator()(const ParamInfo& info) const {
    return PrintToString(info.param);
  }
};

}  // namespace testing
