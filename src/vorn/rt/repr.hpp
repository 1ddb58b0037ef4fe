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
//   std::byte                 two hexadecimal digits: 0x2a
//   enumerations              their `operator<<` when one is declared, else
//                             the underlying integer (an unscoped one based
//                             on char shows as a character where <ostream>
//                             is included, since it converts to char there)
//   other pointers            the address in hexadecimal (0x7ffd...), nullptr
//   std::filesystem::path     quoted, as a text: "/tmp/a b"
//   std::unique_ptr, std::shared_ptr  the pointer: 0x55d0..., nullptr
//   std::error_code, std::error_condition  category:value (message):
//                             generic:2 (No such file or directory)
//   std::chrono::duration     the count and the unit: 250ms, 1.5s, 3min, 2h,
//                             10[1/3]s (ns, µs, ms, s, min, h, d and the
//                             other SI prefixes as the standard spells them)
//   a `vorn::printer<T>`      its result (see below; before every other rule)
//   a `debug_repr()` member   its result (before the rules above, after a
//                             printer, so a type may choose its own form)
//   an `operator<<`           what it writes to a std::ostream
//   std::optional             optional(3), nullopt (std::nullopt too)
//   std::variant              the value it holds: 3, "text" (monostate,
//                             valueless_by_exception)
//   pairs (`.first/.second`)  (first, second)
//   maps (`key_type`, `mapped_type`)  {k: v, k: v}
//   sets (`key_type` = `value_type`)  {a, b}
//   ranges (`.begin/.end`)    [a, b, c], and arrays of anything but char
//   tuples                    (a, b, c)
//
// The standard types are told by their shape (their members), never by
// including their headers: a value is shown as above wherever the file that
// shows it has included the type's own header. A type of one's own with the
// same shape is shown the same way, unless it has a printer, a `debug_repr()`
// member or (for optional, variant, maps, sets, ranges, tuples) an
// `operator<<`.
//
// To show a type that cannot be changed, specialise `vorn::printer` for it,
// beside the type or before the tests that show it; it takes priority over
// everything else, `operator<<` included:
//
//   template <>
//   struct vorn::printer<geo::Point> {
//     std::string operator()(const geo::Point& p) const {
//       return vorn::format("Point({}, {})", p.x, p.y);
//     }
//   };
//
// Any other type is a compile error naming the three ways to make it
// printable.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

namespace vorn {

// How values of `T` are shown in assertion messages and formats, for types
// one cannot change. Left undefined: a specialisation gives it an
// `std::string operator()(const T&) const`.
template <class T>
struct printer;

}  // namespace vorn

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
// "0x" and two lower-case hexadecimal digits.
std::string byte_repr(unsigned char value);
// "{category}:{value} ({message})".
std::string error_code_repr(const char* category, int value, const std::string& message);
// The unit of a duration whose period is num/den seconds: "ms", "min", "[1/3]s".
std::string duration_unit(std::intmax_t num, std::intmax_t den);

template <class T>
void write_streamed(std::ostream& os, const void* value) {
  os << *static_cast<const T*>(value);
}

// Specialised: a printer was declared for the type.
template <class T>
concept HasPrinter = requires { sizeof(::vorn::printer<T>); };

template <class T>
concept UsablePrinter = requires(const T& v) {
  { ::vorn::printer<T>{}(v) } -> std::convertible_to<std::string>;
};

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

// Make `get<I>(v)` and `to_integer<I>(v)` parse as calls of templates, so
// that argument-dependent lookup finds the standard ones where their headers
// are included; these themselves are never viable.
template <std::size_t>
void get() = delete;
template <class>
void to_integer() = delete;

// The shapes of standard types, read from their members, so that none of
// their headers is needed here.

// std::byte: the one enumeration with a `to_integer` beside it.
template <class T>
concept ByteLike = std::is_enum_v<T> && requires(T b) { to_integer<int>(b); };

// std::filesystem::path (its native form is a std::string on POSIX).
template <class T>
concept PathLike = requires(const T& v) {
  typename T::string_type;
  { v.native() } -> std::convertible_to<std::string_view>;
  v.root_name();
  v.filename();
  v.extension();
  v.lexically_normal();
};

// std::unique_ptr, std::shared_ptr: an owner that hands out a raw pointer.
template <class T>
concept SmartPointer = requires(const T& v) {
  typename T::element_type;
  requires std::is_pointer_v<decltype(v.get())>;
  static_cast<bool>(v);
};

// std::error_code, std::error_condition.
template <class T>
concept ErrorCodeLike = requires(const T& v) {
  { v.value() } -> std::same_as<int>;
  { v.category().name() } -> std::convertible_to<const char*>;
  { v.message() } -> std::convertible_to<std::string>;
};

// std::chrono::duration.
template <class T>
concept DurationLike = requires(const T& v) {
  typename T::rep;
  typename T::period;
  { T::period::num } -> std::convertible_to<std::intmax_t>;
  { T::period::den } -> std::convertible_to<std::intmax_t>;
  { v.count() } -> std::convertible_to<typename T::rep>;
};

// std::optional (and not something that also holds an error instead).
template <class T>
concept OptionalLike = requires(const T& v) {
  typename T::value_type;
  { v.has_value() } -> std::same_as<bool>;
  *v;
  v.value();
} && !requires(const T& v) { v.error(); };

template <class T>
concept VariantLike = requires(const T& v) {
  { v.index() } -> std::convertible_to<std::size_t>;
  { v.valueless_by_exception() } -> std::same_as<bool>;
};

template <class T>
concept MapLike = RangeLike<T> && requires {
  typename T::key_type;
  typename T::mapped_type;
};

template <class T>
concept SetLike = RangeLike<T> && requires {
  typename T::key_type;
  requires std::same_as<typename T::key_type, typename T::value_type>;
};

// The type arguments of a class template's specialisation (none for other types).
template <class T>
struct TypeArguments {
  static constexpr std::size_t count = 0;
};
template <template <class...> class Template, class... Ts>
struct TypeArguments<Template<Ts...>> {
  static constexpr std::size_t count = sizeof...(Ts);
};

// std::tuple and other templates whose elements `get<I>` reaches.
template <class T>
concept TupleLike = TypeArguments<T>::count >= 1 && requires(const T& v) { get<0>(v); };

// These have an `operator<<` of their own whose form is not the one shown
// here; they are told apart before a type's `operator<<` is looked at.
template <class T>
concept StdShaped = PathLike<T> || SmartPointer<T> || ErrorCodeLike<T> || DurationLike<T>;

// The name of `T` as the compiler spells it.
template <class T>
constexpr std::string_view type_name() {
  std::string_view f = __PRETTY_FUNCTION__;
  const std::size_t at = f.find("T = ");
  if (at == std::string_view::npos) return {};
  f.remove_prefix(at + 4);
  return f.substr(0, f.find_first_of(";]"));
}

// std::monostate and std::nullopt_t: empty, with nothing but their name to
// tell them by.
template <class T>
concept Monostate = std::is_empty_v<T> && type_name<T>() == "std::monostate";
template <class T>
concept Nullopt = std::is_empty_v<T> && type_name<T>() == "std::nullopt_t";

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
std::string sequence_repr(const T& range, char open, char close) {
  std::string out(1, open);
  bool first = true;
  for (const auto& element : range) {
    if (!first) out += ", ";
    first = false;
    if constexpr (MapLike<T>) {
      out += debug_repr_of(element.first);
      out += ": ";
      out += debug_repr_of(element.second);
    } else {
      out += debug_repr_of(element);
    }
  }
  out += close;
  return out;
}

template <std::size_t I, class T>
std::string variant_repr(const T& v) {
  if constexpr (I == TypeArguments<T>::count) {
    return "valueless_by_exception";
  } else {
    if (v.index() != I) return variant_repr<I + 1>(v);
    using Alternative = std::remove_cvref_t<decltype(get<I>(v))>;
    if constexpr (Monostate<Alternative>) return "monostate";
    else return debug_repr_of(get<I>(v));
  }
}

template <std::size_t I, class T>
void append_tuple_elements(std::string& out, const T& v) {
  if constexpr (I < TypeArguments<T>::count) {
    if constexpr (I > 0) out += ", ";
    out += debug_repr_of(get<I>(v));
    append_tuple_elements<I + 1>(out, v);
  }
}

}  // namespace detail

template <class T>
std::string debug_repr_of(const T& v) {
  using U = std::remove_cv_t<T>;
  if constexpr (detail::HasPrinter<U>) {
    static_assert(detail::UsablePrinter<U>,
                  "a vorn::printer<T> specialisation needs a "
                  "`std::string operator()(const T&) const` and a default constructor");
    return std::string(::vorn::printer<U>{}(v));
  } else if constexpr (detail::HasDebugRepr<T>) return std::string(v.debug_repr());
  else if constexpr (std::same_as<U, bool>) return debug_repr(static_cast<bool>(v));
  else if constexpr (std::same_as<U, char>) return debug_repr(static_cast<char>(v));
  else if constexpr (std::unsigned_integral<T>) return debug_repr(static_cast<std::uint64_t>(v));
  else if constexpr (std::signed_integral<T>) return debug_repr(static_cast<std::int64_t>(v));
  else if constexpr (std::floating_point<T>) return debug_repr(v);
  else if constexpr (std::same_as<T, std::nullptr_t>) return "nullptr";
  else if constexpr (detail::CharPointer<T>) return v ? debug_repr(std::string_view(v)) : "nullptr";
  else if constexpr (detail::CharArray<T>) return debug_repr(detail::array_text(v));
  else if constexpr (detail::TextLike<T>) return debug_repr(std::string_view(v));
  else if constexpr (std::is_bounded_array_v<T>) return detail::sequence_repr(v, '[', ']');  // never its address
  else if constexpr (detail::ByteLike<U>) return detail::byte_repr(static_cast<unsigned char>(v));
  else if constexpr (std::is_enum_v<T>) {
    if constexpr (detail::Streamable<T>) return detail::stream_repr(&detail::write_streamed<T>, &v);
    else return debug_repr_of(+static_cast<std::underlying_type_t<T>>(v));  // a char base counts too
  } else if constexpr (std::is_pointer_v<T>) return detail::address_repr(reinterpret_cast<std::uintptr_t>(v));
  else if constexpr (detail::PathLike<T>) return debug_repr(std::string_view(v.native()));
  else if constexpr (detail::SmartPointer<T>) return detail::address_repr(reinterpret_cast<std::uintptr_t>(v.get()));
  else if constexpr (detail::ErrorCodeLike<T>) return detail::error_code_repr(v.category().name(), v.value(), v.message());
  else if constexpr (detail::DurationLike<T>) return debug_repr_of(v.count()) + detail::duration_unit(T::period::num, T::period::den);
  else if constexpr (detail::Streamable<T>) return detail::stream_repr(&detail::write_streamed<T>, &v);
  else if constexpr (detail::OptionalLike<T>) return v.has_value() ? "optional(" + debug_repr_of(*v) + ")" : "nullopt";
  else if constexpr (detail::Nullopt<U>) return "nullopt";
  else if constexpr (detail::Monostate<U>) return "monostate";
  else if constexpr (detail::VariantLike<T>) return detail::variant_repr<0>(v);
  else if constexpr (detail::PairLike<T>) return "(" + debug_repr_of(v.first) + ", " + debug_repr_of(v.second) + ")";
  else if constexpr (detail::MapLike<T> || detail::SetLike<T>) return detail::sequence_repr(v, '{', '}');
  else if constexpr (detail::RangeLike<T>) return detail::sequence_repr(v, '[', ']');
  else if constexpr (detail::TupleLike<T>) {
    std::string out = "(";
    detail::append_tuple_elements<0>(out, v);
    return out + ")";
  } else static_assert(detail::always_false<T>,
                       "this value cannot be shown: specialise vorn::printer<T> for it, declare an "
                       "operator<<(std::ostream&, const T&) beside the type, or give it a "
                       "`std::string debug_repr() const` member");
}

}  // namespace vorn::rt
