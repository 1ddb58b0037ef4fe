// How assertion messages show a value: `repr_into(buffer, value)` appends
// the form to a text buffer; `debug_repr_of(value)` gives it as a std::string
// (for a caller that has included <string>).
//
//   bool                      true, false (also one bit of a
//                             std::vector<bool> or std::bitset)
//   char                      a quoted character: 'a', '\n', '\'', '\x{ff}'
//   other integers            decimal; `signed char`/`unsigned char` (so
//                             `int8_t`/`uint8_t`), `wchar_t`, `char8_t`,
//                             `char16_t` and `char32_t` are numbers too, and
//                             so are `__int128` and `unsigned __int128`
//   float, double, long double  the shortest form that reads back to the same
//                             value (1, 0.1, 1e+16, -0, inf, -inf, nan)
//   std::nullptr_t            nullptr
//   texts                     quoted and escaped (see `quoted` in text.hpp):
//                             std::string, std::string_view and types of
//                             their shape (text_ref.hpp), `const char*` (a
//                             null one shows as nullptr) and char arrays (up
//                             to their first NUL, never past their end);
//                             a pointer to volatile chars is an address
//   wider texts               std::u8string, std::u16string, std::u32string,
//                             std::wstring and their views: the quoted form
//                             of their characters after the literal's
//                             prefix, u8"é", u"x", U"x", L"x" (a code unit
//                             that is no part of a character as \u{X})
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
//   std::chrono::time_point   its duration since its clock's epoch:
//                             1500ms since epoch
//   std::bitset               its bits, the highest first: 0101
//   std::atomic               the value it holds: 3
//   std::strong_ordering, std::weak_ordering, std::partial_ordering
//                             in full: std::strong_ordering::less,
//                             std::partial_ordering::unordered
//   std::reference_wrapper    the value it refers to
//   a `vorn::printer<T>`      its result (see below; before every other rule)
//   a `debug_repr()` member   its result (before the rules above, after a
//                             printer, so a type may choose its own form)
//   an `operator<<`           what it writes to a std::ostream
//   std::optional             optional(3), nullopt (std::nullopt too)
//   std::variant              the value it holds: 3, "text" (monostate,
//                             valueless_by_exception)
//   a `const char*` inside     its address, then its text: 0x55d0... "a"
//   any of the forms below    (it is compared as a pointer there)
//   pairs (`.first/.second`)  (first, second)
//   maps (`key_type`, `mapped_type`)  {k: v, k: v}
//   sets (`key_type` = `value_type`)  {a, b}
//   ranges (`.begin/.end`)    [a, b, c], and arrays of anything but char
//   tuples                    (a, b, c), and () for std::tuple<>
//
// A range whose elements are of its own type (a node iterating over itself,
// a tree over its subtrees) has no form here, since it might never end: it
// is a compile error unless it has one of the first three.
//
// The standard types, std::string and std::string_view included, are told by
// their shape (their members), never by including their headers: a value is
// shown as above wherever the file that shows it has included the type's own
// header. A type of one's own with the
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
// (a printer's caller has included <string>, so its result is complete
// wherever the printer is used). Any other type is a compile error naming the
// three ways to make it printable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>

#include "vorn/rt/diagnostics.hpp"
#include "vorn/rt/text_buffer.hpp"
#include "vorn/rt/text_ref.hpp"
#include "vorn/rt/traits.hpp"

VORN_DETAIL_QUIET_BEGIN

namespace vorn {

// How values of `T` are shown in assertion messages and formats, for types
// one cannot change. Left undefined: a specialisation gives it an
// `std::string operator()(const T&) const`.
template <class T>
struct printer;

}  // namespace vorn

namespace vorn::rt {

// The forms of the values the rules below end in, appended to `out`.
void repr_unsigned(TextBuffer& out, std::uint64_t v);
void repr_signed(TextBuffer& out, std::int64_t v);
void repr_bool(TextBuffer& out, bool v);
void repr_text(TextBuffer& out, TextRef v);  // quoted, escaped
void repr_char(TextBuffer& out, char v);     // in single quotes, escaped
// A text of wider code units (`unit_size` bytes each: UTF-8, UTF-16 or
// UTF-32), after `prefix` ("u8", "u", "U", "L"), quoted and escaped as a
// text is; a code unit that is no part of a character is written \u{X}.
void repr_wide_text(TextBuffer& out, const char* prefix, const void* units, std::size_t count,
                    std::size_t unit_size);
void repr_float(TextBuffer& out, float v);
void repr_float(TextBuffer& out, double v);
void repr_float(TextBuffer& out, long double v);
// The 128-bit integers of GCC and Clang, in decimal.
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;
void repr_int128(TextBuffer& out, Int128 v);
void repr_uint128(TextBuffer& out, UInt128 v);

namespace detail {

// std::string, named only where a caller completes it (see `debug_repr_of`).
template <class...>
struct StringOf {
  using type = std::string;
};

// "0x" and the address in lower-case hexadecimal; "nullptr" for zero.
void repr_address(TextBuffer& out, std::uintptr_t address);
// What `write(stream, value)` writes to a fresh std::ostringstream.
void repr_stream(TextBuffer& out, void (*write)(std::ostream&, const void*), const void* value);
// "0x" and two lower-case hexadecimal digits.
void repr_byte(TextBuffer& out, unsigned char value);
// "{category}:{value} ({message})".
void repr_error_code(TextBuffer& out, const char* category, int value, TextRef message);
// The unit of a duration whose period is num/den seconds: "ms", "min", "[1/3]s".
void repr_duration_unit(TextBuffer& out, std::intmax_t num, std::intmax_t den);

template <class T>
void write_streamed(std::ostream& os, const void* value) {
  os << *static_cast<const T*>(value);
}

// Specialised: a printer was declared for the type.
template <class T>
concept HasPrinter = requires { sizeof(::vorn::printer<T>); };

template <class T>
concept UsablePrinter = requires(const T& v) {
  { ::vorn::printer<T>{}(v) } -> rt::traits::convertible_to<TextRef>;
};

template <class T>
concept HasDebugRepr = requires(const T& v) {
  { v.debug_repr() } -> rt::traits::convertible_to<TextRef>;
};

// Found without <ostream>: a type's own `operator<<` is found beside it.
template <class T>
concept Streamable = requires(std::ostream& os, const T& v) { os << v; };

// A volatile char is no text: its bytes may change while they are read, and
// a pointer to them is shown and compared as the address it is.
template <class T>
concept CharPointer =
    rt::traits::is_pointer_v<T> && rt::traits::same_as<rt::traits::remove_const_t<rt::traits::remove_pointer_t<T>>, char>;

template <class T>
concept CharArray =
    rt::traits::is_bounded_array_v<T> && rt::traits::same_as<rt::traits::remove_const_t<rt::traits::remove_extent_t<T>>, char>;

// std::string, std::string_view and their like.
template <class T>
concept TextLike = StringShaped<T>;

// The prefix of a literal of code units of `C`; null for other types.
template <class C>
constexpr const char* wide_prefix() {
  if constexpr (rt::traits::same_as<C, char8_t>) return "u8";
  else if constexpr (rt::traits::same_as<C, char16_t>) return "u";
  else if constexpr (rt::traits::same_as<C, char32_t>) return "U";
  else if constexpr (rt::traits::same_as<C, wchar_t>) return "L";
  else return nullptr;
}

// std::u8string, std::u16string, std::u32string, std::wstring, their views.
template <class T>
concept WideTextLike = requires(const T& t) {
  typename T::traits_type;
  requires wide_prefix<typename T::value_type>() != nullptr;
  { t.data() } -> rt::traits::convertible_to<const typename T::value_type*>;
  { t.size() } -> rt::traits::convertible_to<std::size_t>;
};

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

// A range whose elements are of its own type (a node that iterates over
// itself, or a tree over its subtrees): shown element by element it might
// never end, so it needs a form of its own.
template <class T>
concept SelfRange =
    RangeLike<T> && rt::traits::same_as<rt::traits::remove_cvref_t<decltype(*rt::traits::declval<const T&>().begin())>, T>;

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
concept ByteLike = rt::traits::is_enum_v<T> && requires(T b) { to_integer<int>(b); };

// std::filesystem::path (its native form is a std::string on POSIX).
template <class T>
concept PathLike = requires(const T& v) {
  typename T::string_type;
  requires StringShaped<rt::traits::remove_cvref_t<decltype(v.native())>>;
  v.root_name();
  v.filename();
  v.extension();
  v.lexically_normal();
};

// One bit of a std::vector<bool> or a std::bitset: a proxy that converts to
// bool and can be flipped, or (libc++'s const one, which cannot) whose
// address is an iterator to the bit, not a pointer. It is shown as the bool
// it stands for, not as the number its conversion would be streamed as.
template <class T>
concept BitReference = !rt::traits::is_arithmetic_v<T> && rt::traits::is_convertible_v<const T&, bool> &&
                       (requires(T& bit) { bit.flip(); } || requires(const T& bit) {
                         requires !rt::traits::is_pointer_v<decltype(&bit)>;
                         { *&bit } -> rt::traits::convertible_to<bool>;
                       });

// std::unique_ptr, std::shared_ptr: an owner that hands out a raw pointer.
template <class T>
concept SmartPointer = requires(const T& v) {
  typename T::element_type;
  requires rt::traits::is_pointer_v<decltype(v.get())>;
  static_cast<bool>(v);
};

// std::error_code, std::error_condition.
template <class T>
concept ErrorCodeLike = requires(const T& v) {
  { v.value() } -> rt::traits::same_as<int>;
  { v.category().name() } -> rt::traits::convertible_to<const char*>;
  { v.message() } -> StringShaped;
};

// std::chrono::duration.
template <class T>
concept DurationLike = requires(const T& v) {
  typename T::rep;
  typename T::period;
  { T::period::num } -> rt::traits::convertible_to<std::intmax_t>;
  { T::period::den } -> rt::traits::convertible_to<std::intmax_t>;
  { v.count() } -> rt::traits::convertible_to<typename T::rep>;
};

// std::chrono::time_point: its distance from its clock's epoch.
template <class T>
concept TimePointLike = requires(const T& v) {
  typename T::clock;
  typename T::duration;
  { v.time_since_epoch() } -> DurationLike;
};

// std::bitset. Its own operator<< needs <ostream>, which a test file that
// compares bitsets need not include.
template <class T>
concept BitsetLike = requires(const T& v, std::size_t i) {
  { v.size() } -> rt::traits::convertible_to<std::size_t>;
  { v[i] } -> rt::traits::same_as<bool>;
  { v.test(i) } -> rt::traits::same_as<bool>;
  { v.count() } -> rt::traits::convertible_to<std::size_t>;
  v.to_ullong();
  { v.all() } -> rt::traits::same_as<bool>;
};

// std::atomic: the value it holds, read once.
template <class T>
concept AtomicLike = requires(const T& v) {
  typename T::value_type;
  { v.load() } -> rt::traits::same_as<typename T::value_type>;
  { v.is_lock_free() } -> rt::traits::same_as<bool>;
};

// std::reference_wrapper: the value it refers to.
template <class T>
concept ReferenceWrapperLike = requires(const T& v) {
  typename T::type;
  { v.get() } -> rt::traits::same_as<typename T::type&>;
  requires rt::traits::is_convertible_v<const T&, typename T::type&>;
};

// std::optional (and not something that also holds an error instead).
template <class T>
concept OptionalLike = requires(const T& v) {
  typename T::value_type;
  { v.has_value() } -> rt::traits::same_as<bool>;
  *v;
  v.value();
} && !requires(const T& v) { v.error(); };

template <class T>
concept VariantLike = requires(const T& v) {
  { v.index() } -> rt::traits::convertible_to<std::size_t>;
  { v.valueless_by_exception() } -> rt::traits::same_as<bool>;
};

template <class T>
concept MapLike = RangeLike<T> && requires {
  typename T::key_type;
  typename T::mapped_type;
};

template <class T>
concept SetLike = RangeLike<T> && requires {
  typename T::key_type;
  requires rt::traits::same_as<typename T::key_type, typename T::value_type>;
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
concept StdShaped = PathLike<T> || SmartPointer<T> || ErrorCodeLike<T> || DurationLike<T> ||
                    TimePointLike<T> || BitsetLike<T> || AtomicLike<T> || ReferenceWrapperLike<T>;

// Whether the compiler spells `T` as `name`: read from the signature of
// this function, "... [with T = std::monostate]" (GCC) or "... [T =
// std::monostate]" (Clang).
template <class T>
constexpr bool type_is_named(const char* name) {
  const char* f = __PRETTY_FUNCTION__;
  for (; *f != '\0'; ++f)
    if (f[0] == 'T' && f[1] == ' ' && f[2] == '=' && f[3] == ' ') break;
  if (*f == '\0') return false;
  f += 4;
  for (; *name != '\0'; ++name, ++f)
    if (*f != *name) return false;
  return *f == ';' || *f == ']';
}

// std::monostate and std::nullopt_t: empty, with nothing but their name to
// tell them by.
template <class T>
concept Monostate = rt::traits::is_empty_v<T> && type_is_named<T>("std::monostate");
template <class T>
concept Nullopt = rt::traits::is_empty_v<T> && type_is_named<T>("std::nullopt_t");
// The results of <=>: std::strong_ordering, std::weak_ordering and
// std::partial_ordering, named in full, since each has a form of its own.
template <class T>
constexpr const char* ordering_name() {
  if constexpr (type_is_named<T>("std::strong_ordering")) return "std::strong_ordering::";
  else if constexpr (type_is_named<T>("std::weak_ordering")) return "std::weak_ordering::";
  else if constexpr (type_is_named<T>("std::partial_ordering")) return "std::partial_ordering::";
  else return nullptr;
}
template <class T>
concept Ordering = ordering_name<T>() != nullptr;

// std::tuple<>, which has no element for `get<0>` to find.
template <class T>
concept EmptyTuple = rt::traits::is_empty_v<T> && type_is_named<T>("std::tuple<>");

template <class>
inline constexpr bool always_false = false;

// The text of a char array: up to its first NUL, at most its whole extent.
template <std::size_t N>
constexpr TextRef array_text(const char (&a)[N]) {
  std::size_t n = 0;
  while (n < N && a[n] != '\0') ++n;
  return {a, n};
}

}  // namespace detail

template <class T>
void repr_into(TextBuffer& out, const T& v);

namespace detail {

// A part of another value: an element, a member, what an optional or a
// variant holds. A C string there is compared as the pointer it is (by the
// whole's own operator==), so its address comes before its text: two equal
// texts at different addresses would otherwise look alike in a failed
// comparison.
template <class T>
void part_into(TextBuffer& out, const T& v) {
  if constexpr (CharPointer<T> && !HasPrinter<rt::traits::remove_cv_t<T>>) {
    if (v) {
      repr_address(out, reinterpret_cast<std::uintptr_t>(v));
      out.push_back(' ');
    }
  }
  repr_into(out, v);
}

template <class T>
void sequence_into(TextBuffer& out, const T& range, char open, char close) {
  out.push_back(open);
  bool first = true;
  for (const auto& element : range) {
    if (!first) out.append(", ", 2);
    first = false;
    if constexpr (MapLike<T>) {
      part_into(out, element.first);
      out.append(": ", 2);
      part_into(out, element.second);
    } else if constexpr (requires { requires rt::traits::same_as<typename T::value_type, bool>; }) {
      // A std::vector<bool> hands out proxies, of which libc++'s const one
      // cannot be flipped (see BitReference).
      repr_bool(out, static_cast<bool>(element));
    } else if constexpr (rt::traits::is_bounded_array_v<T>) {
      repr_into(out, element);  // compared element by element, C strings by their text
    } else {
      part_into(out, element);
    }
  }
  out.push_back(close);
}

template <std::size_t I, class T>
void variant_into(TextBuffer& out, const T& v) {
  if constexpr (I == TypeArguments<T>::count) {
    out.append("valueless_by_exception");
  } else {
    if (v.index() != I) return variant_into<I + 1>(out, v);
    using Alternative = rt::traits::remove_cvref_t<decltype(get<I>(v))>;
    if constexpr (Monostate<Alternative>) out.append("monostate");
    else part_into(out, get<I>(v));
  }
}

template <std::size_t I, class T>
void tuple_elements_into(TextBuffer& out, const T& v) {
  if constexpr (I < TypeArguments<T>::count) {
    if constexpr (I > 0) out.append(", ", 2);
    part_into(out, get<I>(v));
    tuple_elements_into<I + 1>(out, v);
  }
}

}  // namespace detail

template <class T>
void repr_into(TextBuffer& out, const T& v) {
  using U = rt::traits::remove_cv_t<T>;
  if constexpr (detail::HasPrinter<U>) {
    static_assert(detail::UsablePrinter<U>,
                  "a vorn::printer<T> specialisation needs a "
                  "`std::string operator()(const T&) const` and a default constructor");
    if constexpr (detail::UsablePrinter<U>) {
      const auto shown = ::vorn::printer<U>{}(v);
      out.append(TextRef(shown));
    }
  } else if constexpr (detail::HasDebugRepr<T>) {
    const auto shown = v.debug_repr();
    out.append(TextRef(shown));
  } else if constexpr (rt::traits::same_as<U, bool> || detail::BitReference<U>) repr_bool(out, static_cast<bool>(v));
  else if constexpr (rt::traits::same_as<U, char>) repr_char(out, static_cast<char>(v));
  else if constexpr (rt::traits::unsigned_integral<T>) repr_unsigned(out, static_cast<std::uint64_t>(v));
  else if constexpr (rt::traits::signed_integral<T>) repr_signed(out, static_cast<std::int64_t>(v));
  else if constexpr (rt::traits::floating_point<T>) repr_float(out, v);
  else if constexpr (rt::traits::same_as<U, Int128>) repr_int128(out, v);
  else if constexpr (rt::traits::same_as<U, UInt128>) repr_uint128(out, v);
  else if constexpr (rt::traits::same_as<T, std::nullptr_t>) out.append("nullptr");
  else if constexpr (detail::CharPointer<T>) {
    if (v) repr_text(out, TextRef(v));
    else out.append("nullptr");
  } else if constexpr (detail::CharArray<T>) repr_text(out, detail::array_text(v));
  else if constexpr (detail::TextLike<T>) repr_text(out, TextRef(v));
  else if constexpr (detail::WideTextLike<T>)
    repr_wide_text(out, detail::wide_prefix<typename T::value_type>(), v.data(), v.size(),
                   sizeof(typename T::value_type));
  else if constexpr (rt::traits::is_bounded_array_v<T>) detail::sequence_into(out, v, '[', ']');  // never its address
  else if constexpr (detail::ByteLike<U>) detail::repr_byte(out, static_cast<unsigned char>(v));
  else if constexpr (rt::traits::is_enum_v<T>) {
    if constexpr (detail::Streamable<T>) detail::repr_stream(out, &detail::write_streamed<T>, __builtin_addressof(v));
    else repr_into(out, +static_cast<rt::traits::underlying_type_t<T>>(v));  // a char base counts too
  } else if constexpr (rt::traits::is_pointer_v<T>) detail::repr_address(out, reinterpret_cast<std::uintptr_t>(v));
  else if constexpr (detail::PathLike<T>) repr_text(out, TextRef(v.native()));
  else if constexpr (detail::SmartPointer<T>) detail::repr_address(out, reinterpret_cast<std::uintptr_t>(v.get()));
  else if constexpr (detail::ErrorCodeLike<T>) {
    const auto message = v.message();
    detail::repr_error_code(out, v.category().name(), v.value(), TextRef(message));
  } else if constexpr (detail::DurationLike<T>) {
    repr_into(out, v.count());
    detail::repr_duration_unit(out, T::period::num, T::period::den);
  } else if constexpr (detail::TimePointLike<T>) {
    repr_into(out, v.time_since_epoch());
    out.append(" since epoch");
  } else if constexpr (detail::BitsetLike<T>) {
    // As its operator<< writes it: the highest bit first.
    for (std::size_t i = v.size(); i-- > 0;) out.push_back(v[i] ? '1' : '0');
  } else if constexpr (detail::Ordering<U>) {
    out.append(detail::ordering_name<U>());
    if (v < 0) out.append("less");
    else if (v > 0) out.append("greater");
    else if (v == 0) out.append(detail::type_is_named<U>("std::strong_ordering") ? "equal" : "equivalent");
    else out.append("unordered");
  } else if constexpr (detail::AtomicLike<T>) repr_into(out, v.load());
  else if constexpr (detail::ReferenceWrapperLike<T>) repr_into(out, v.get());
  else if constexpr (detail::Streamable<T>) detail::repr_stream(out, &detail::write_streamed<T>, __builtin_addressof(v));
  else if constexpr (detail::OptionalLike<T>) {
    if (v.has_value()) {
      out.append("optional(");
      detail::part_into(out, *v);
      out.push_back(')');
    } else {
      out.append("nullopt");
    }
  } else if constexpr (detail::Nullopt<U>) out.append("nullopt");
  else if constexpr (detail::EmptyTuple<U>) out.append("()");
  else if constexpr (detail::Monostate<U>) out.append("monostate");
  else if constexpr (detail::VariantLike<T>) detail::variant_into<0>(out, v);
  else if constexpr (detail::PairLike<T>) {
    out.push_back('(');
    detail::part_into(out, v.first);
    out.append(", ", 2);
    detail::part_into(out, v.second);
    out.push_back(')');
  } else if constexpr (detail::SelfRange<T>) {
    static_assert(detail::always_false<T>,
                  "this value is a range of its own type, whose elements would be shown without "
                  "end: specialise vorn::printer<T> for it, declare an operator<<(std::ostream&, "
                  "const T&) beside the type, or give it a `std::string debug_repr() const` member");
  } else if constexpr (detail::MapLike<T> || detail::SetLike<T>) detail::sequence_into(out, v, '{', '}');
  else if constexpr (detail::RangeLike<T>) detail::sequence_into(out, v, '[', ']');
  else if constexpr (detail::TupleLike<T>) {
    out.push_back('(');
    detail::tuple_elements_into<0>(out, v);
    out.push_back(')');
  } else static_assert(detail::always_false<T>,
                       "this value cannot be shown: specialise vorn::printer<T> for it, declare an "
                       "operator<<(std::ostream&, const T&) beside the type, or give it a "
                       "`std::string debug_repr() const` member");
}

// The form as a std::string; the caller includes <string>.
template <class T>
typename detail::StringOf<T>::type debug_repr_of(const T& v) {
  TextBuffer out;
  repr_into(out, v);
  return typename detail::StringOf<T>::type(out.data(), out.size());
}

}  // namespace vorn::rt

VORN_DETAIL_QUIET_END
