// How values are shown in failure messages and in the names of
// value-parameterised tests: testing::PrintToString and the PrintTo
// customisation point.
//
// A type is shown, in this order of preference, by a `PrintTo(const T&,
// std::ostream*)` found beside it (argument-dependent lookup), as a
// standard-style container "{ 1, 2, 3 }" (at most 32 elements, then "..."),
// by its `operator<<`, as the text it converts to, as another container or
// an array, a tuple or pair "(1, \"x\")", and otherwise as its bytes
// ("8-byte object <01-00 00-00 02-00 00-00>"), in GoogleTest's order.
// Built-in types: bool as true/false, characters as 'a' (97, 0x61) (a
// char8_t, char16_t or char32_t as U+0061), texts quoted and escaped (wide
// ones L"..."; a C string inside another value also with its address,
// "0x... pointing to \"x\""), null pointers as NULL, nullptr as (nullptr),
// other pointers as their address, floating point with six significant
// digits. Of the standard library's own: an optional as "(3)" / "(nullopt)", a variant as
// "('int(index = 0)' with value 3)", a unique_ptr or shared_ptr as
// "(ptr = 0x..., value = 3)" / "(nullptr)", a reference_wrapper as
// "@0x... 3".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>

#include "gtest/internal/gtest-port.h"

namespace testing {
namespace internal {

// The quoted, escaped form of a text, "\"tab\\t\"", as GoogleTest writes
// it: bytes past ASCII and control characters as hex escapes ("\\xC3\\xA9",
// "\\x1"), a literal of its own after one where a hex digit follows. When
// the bytes are UTF-8 past ASCII, "\n    As Text: \"{text}\"" follows.
std::string quoted_text(std::string_view text);
// The same without the "As Text" line, for a character array.
std::string quoted_chars(std::string_view text);
// A character as 'a' (97, 0x61); `code` is its value.
std::string quoted_char(char c, long long code);
// A wchar_t as L'a' (97, 0x61), past ASCII as L'\xE9' (233).
std::string quoted_wide_char(long long code);
// A char8_t, char16_t or char32_t as its code point, "U+00E9".
std::string code_point_text(char32_t code);
// The bytes of an object: "N-byte object <01-00 ...>".
std::string object_bytes(const unsigned char* bytes, std::size_t size);
// A text of wide characters (L, u or U before the quotes) quoted and escaped,
// every character past ASCII as its code, "L\"\\xE9t\\xE9\"".
std::string quoted_wide_text(const char* prefix, std::u32string_view text);
// The demangled name of a type, as "# TypeParam = ..." shows it.
std::string type_name(const std::type_info& type);

// The name of `T`, or "<type>" in a file built without RTTI (-fno-rtti),
// where GoogleTest shows that too.
template <class T>
std::string type_name_of() {
#if GTEST_HAS_RTTI
  return type_name(typeid(T));
#else
  return "<type>";
#endif
}

template <class C>
inline constexpr bool is_wide_char = std::is_same_v<C, wchar_t> || std::is_same_v<C, char16_t> ||
                                     std::is_same_v<C, char32_t>;

template <class C>
constexpr const char* wide_prefix() {
  return std::is_same_v<C, wchar_t> ? "L" : std::is_same_v<C, char16_t> ? "u" : "U";
}

template <class C>
std::string wide_text(const C* text, std::size_t size) {
  std::u32string codes;
  codes.reserve(size);
  for (std::size_t i = 0; i < size; ++i)
    codes.push_back(static_cast<char32_t>(static_cast<std::make_unsigned_t<C>>(text[i])));
  return quoted_wide_text(wide_prefix<C>(), codes);
}

template <class T>
struct IsStdOptional : std::false_type {};
template <class T>
struct IsStdOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsStdVariant : std::false_type {};
template <class... Ts>
struct IsStdVariant<std::variant<Ts...>> : std::true_type {};

template <class T>
struct IsWideString : std::false_type {};
template <class C, class Traits, class Allocator>
  requires is_wide_char<C>
struct IsWideString<std::basic_string<C, Traits, Allocator>> : std::true_type {};

// unique_ptr and shared_ptr: their element type, for printing what they
// point to.
template <class T>
struct SmartPointer : std::false_type {};
template <class T, class Deleter>
struct SmartPointer<std::unique_ptr<T, Deleter>> : std::true_type {
  using element = T;
};
template <class T>
struct SmartPointer<std::shared_ptr<T>> : std::true_type {
  using element = T;
};

template <class T>
struct IsReferenceWrapper : std::false_type {};
template <class T>
struct IsReferenceWrapper<std::reference_wrapper<T>> : std::true_type {};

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

// A container as GoogleTest tells one (member begin and end, a
// const_iterator), which it prints as its elements even when it has an
// operator<<; not one whose elements are of its own type
// (std::filesystem::path), which would never end.
template <class T>
concept StandardContainer = requires(const T& v) {
  typename T::const_iterator;
  v.begin();
  v.end();
} && !std::is_same_v<std::remove_cv_t<typename std::iterator_traits<typename T::const_iterator>::value_type>, T>;

template <class C>
inline constexpr bool is_char_type =
    std::is_same_v<C, char> || std::is_same_v<C, wchar_t> || std::is_same_v<C, char8_t> ||
    std::is_same_v<C, char16_t> || std::is_same_v<C, char32_t>;

template <class T>
void UniversalPrint(const T& value, std::ostream* os);

template <class T>
void print_elements(const T& value, std::ostream* os) {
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
}

// An address; through `const volatile void*` it would print as a bool.
template <class T>
void print_address(T* pointer, std::ostream* os) {
  *os << const_cast<const void*>(static_cast<const volatile void*>(pointer));
}

template <class T>
void print_default(const T& value, std::ostream* os) {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<U, bool>) {
    *os << (value ? "true" : "false");
  } else if constexpr (std::is_same_v<U, char>) {
    // A plain char's code is read as unsigned, as GoogleTest reads it.
    *os << quoted_char(value, static_cast<unsigned char>(value));
  } else if constexpr (std::is_same_v<U, signed char> || std::is_same_v<U, unsigned char>) {
    *os << quoted_char(static_cast<char>(value), static_cast<long long>(value));
  } else if constexpr (std::is_same_v<U, wchar_t>) {
    *os << quoted_wide_char(static_cast<long long>(value));
  } else if constexpr (std::is_same_v<U, char8_t> || std::is_same_v<U, char16_t> ||
                       std::is_same_v<U, char32_t>) {
    *os << code_point_text(static_cast<char32_t>(value));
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
    *os << quoted_chars(std::string_view(value, std::extent_v<U> > 0 && value[std::extent_v<U> - 1] == '\0'
                                                    ? std::extent_v<U> - 1
                                                    : std::extent_v<U>));
  } else if constexpr (std::is_array_v<U> &&
                       is_wide_char<std::remove_cv_t<std::remove_extent_t<U>>>) {
    // A literal: its terminating null is not part of the text.
    constexpr std::size_t n = std::extent_v<U>;
    *os << wide_text(value, n > 0 && value[n - 1] == 0 ? n - 1 : n);
  } else if constexpr (std::is_array_v<U>) {
    print_elements(value, os);
  } else if constexpr (IsWideString<U>::value) {
    *os << wide_text(value.data(), value.size());
  } else if constexpr (std::is_pointer_v<U> &&
                       is_wide_char<std::remove_cv_t<std::remove_pointer_t<U>>>) {
    if (value == nullptr) {
      *os << "NULL";
    } else {
      std::size_t n = 0;
      while (value[n] != 0) ++n;
      *os << wide_text(value, n);
    }
  } else if constexpr (std::is_pointer_v<U> || std::is_member_pointer_v<U>) {
    if (value == nullptr) {
      *os << "NULL";
    } else if constexpr (std::is_function_v<std::remove_pointer_t<U>>) {
      *os << reinterpret_cast<const void*>(value);
    } else if constexpr (std::is_pointer_v<U>) {
      print_address(value, os);
    } else {
      *os << object_bytes(reinterpret_cast<const unsigned char*>(&value), sizeof(value));
    }
  } else if constexpr (SmartPointer<U>::value) {
    using Element = typename SmartPointer<U>::element;
    if (value == nullptr) {
      *os << "(nullptr)";
    } else if constexpr (std::is_void_v<Element> || std::is_array_v<Element>) {
      *os << '(';
      print_address(value.get(), os);
      *os << ')';
    } else {
      *os << "(ptr = ";
      print_address(value.get(), os);
      *os << ", value = ";
      UniversalPrint(*value, os);
      *os << ')';
    }
  } else if constexpr (IsReferenceWrapper<U>::value) {
    // What it refers to, after its address, as GoogleTest prints a reference.
    *os << '@';
    print_address(&value.get(), os);
    *os << ' ';
    UniversalPrint(value.get(), os);
  } else if constexpr (std::is_same_v<U, std::nullopt_t>) {
    *os << "(nullopt)";
  } else if constexpr (IsStdVariant<U>::value) {
    if (value.valueless_by_exception()) {
      *os << "(valueless by exception)";
    } else {
      std::visit(
          [&](const auto& alternative) {
            *os << "('" << type_name_of<std::decay_t<decltype(alternative)>>()
                << "(index = " << value.index()
                << ")' with value ";
            UniversalPrint(alternative, os);
            *os << ')';
          },
          value);
    }
  } else if constexpr (IsStdOptional<U>::value) {
    if (value) {
      *os << '(';
      UniversalPrint(*value, os);
      *os << ')';
    } else {
      *os << "(nullopt)";
    }
  } else if constexpr (StandardContainer<U>) {
    print_elements(value, os);
  } else if constexpr (Streamable<U>) {
    *os << value;
  } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
    *os << quoted_text(static_cast<std::string_view>(value));
  } else if constexpr (Container<U>) {
    print_elements(value, os);
  } else if constexpr (TupleLike<U>) {
    *os << '(';
    std::apply(
        [os](const auto&... element) {
          std::size_t i = 0;
          ((*os << (i++ == 0 ? "" : ", "), UniversalPrint(element, os)), ...);
        },
        value);
    *os << ')';
  } else {
    // A scoped enumeration without a printer of its own too, as with
    // GoogleTest: CMake's gtest_discover_tests puts the listed parameter into
    // CTest names, which must stay those of a GoogleTest build.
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

// A value on its own (PrintToString, a failure's values, a parameter).
template <class T>
void UniversalTersePrint(const T& value, std::ostream* os) {
  PrintTo(value, os);  // argument-dependent lookup finds the user's
}

// A value inside another (an element, a member of a tuple, what an optional
// holds): a C string there shows its address too, as GoogleTest shows it,
// "0x5612 pointing to \"text\"".
template <class T>
void UniversalPrint(const T& value, std::ostream* os) {
  if constexpr (std::is_pointer_v<T> &&
                is_char_type<std::remove_cv_t<std::remove_pointer_t<T>>>) {
    if (value != nullptr) {
      print_address(value, os);
      *os << " pointing to ";
    }
  }
  PrintTo(value, os);
}

}  // namespace internal

template <class T>
std::string PrintToString(const T& value) {
  std::ostringstream os;
  internal::UniversalTersePrint(value, &os);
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
