// Formatting and formatted printing.
//
//   std::string s = vorn::format("{} of {} patches", done, total);
//   vorn::println("step {}: {}", i, name);     // standard output, captured
//   vorn::eprintln("retrying {}", path);        // standard error, captured
//
// In the format, each `{}` is replaced by the next argument's display form,
// `{{` and `}}` stand for `{` and `}`. Nothing else may appear in braces. The
// format is checked when the program is compiled: it must be a constant (a
// string literal, typically), and a brace that is not part of `{}`, `{{` or
// `}}`, or a number of `{}` other than the number of arguments, is a compile
// error (naming `format_braces_are_unmatched` or
// `format_placeholders_differ_from_arguments`).
//
// Display forms: a type with a `vorn::printer` as its printer shows it;
// texts (std::string, std::string_view, `const char*`, char arrays) and
// std::filesystem::path as they are, without quotes; a `char` as that
// character; a type with an `operator<<` as it writes itself; everything else
// (numbers, bool, pointers, enumerations without `operator<<`, ranges, pairs,
// optionals, durations, ..., types with a `debug_repr()` member) as an
// assertion message shows it (see repr.hpp).
//
// `print` and `eprint` write through the printing facility (print.hpp), so a
// test's output is captured with the rest of its output; `println` and
// `eprintln` add a line feed and write the line in one piece.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "vorn/rt/repr.hpp"

namespace vorn {

namespace detail {

// Not constant expressions on purpose: reaching one while a format is checked
// at compile time makes the compiler name it in its error.
void format_braces_are_unmatched();
void format_placeholders_differ_from_arguments();

// The number of `{}` in `text`, or -1 when a brace is out of place.
consteval long count_placeholders(std::string_view text) {
  long count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '{' && c != '}') continue;
    if (i + 1 == text.size()) return -1;
    const char next = text[i + 1];
    if (c == '{' && next == '}') ++count;
    else if (c != next) return -1;
    ++i;
  }
  return count;
}

// Splices `count` display forms into `text` (whose braces are well formed).
std::string format_splice(std::string_view text, const std::string* args, std::size_t count);

template <class T>
std::string display_of(const T& v) {
  if constexpr (rt::detail::HasPrinter<std::remove_cv_t<T>>) return rt::debug_repr_of(v);
  else if constexpr (rt::detail::CharPointer<T>) return v ? std::string(v) : std::string("nullptr");
  else if constexpr (rt::detail::CharArray<T>) return std::string(rt::detail::array_text(v));
  else if constexpr (rt::detail::TextLike<T>) return std::string(std::string_view(v));
  else if constexpr (std::same_as<std::remove_cv_t<T>, char>) return std::string(1, static_cast<char>(v));
  else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T> ||
                     std::same_as<T, std::nullptr_t>)
    return rt::debug_repr_of(v);
  else if constexpr (rt::detail::PathLike<T>) return std::string(std::string_view(v.native()));
  else if constexpr (rt::detail::Streamable<T> && !rt::detail::StdShaped<T> && !std::is_array_v<T>)
    return rt::detail::stream_repr(&rt::detail::write_streamed<T>, &v);
  else return rt::debug_repr_of(v);
}

void print_text(std::string_view text, bool to_stderr);
void print_line(std::string text, bool to_stderr);

}  // namespace detail

// A format checked at compile time against the number of its arguments.
template <std::size_t N>
class FormatString {
 public:
  template <class S>
    requires std::convertible_to<const S&, std::string_view>
  consteval FormatString(const S& text) : text_(text) {
    const long count = detail::count_placeholders(text_);
    if (count < 0) detail::format_braces_are_unmatched();
    if (static_cast<std::size_t>(count) != N) detail::format_placeholders_differ_from_arguments();
  }

  constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

template <class... Args>
std::string format(FormatString<sizeof...(Args)> fmt, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return detail::format_splice(fmt.text(), nullptr, 0);
  } else {
    const std::string parts[] = {detail::display_of(args)...};
    return detail::format_splice(fmt.text(), parts, sizeof...(Args));
  }
}

template <class... Args>
void print(FormatString<sizeof...(Args)> fmt, const Args&... args) {
  detail::print_text(vorn::format(fmt, args...), false);
}

template <class... Args>
void println(FormatString<sizeof...(Args)> fmt, const Args&... args) {
  detail::print_line(vorn::format(fmt, args...), false);
}

inline void println() { detail::print_text("\n", false); }

template <class... Args>
void eprint(FormatString<sizeof...(Args)> fmt, const Args&... args) {
  detail::print_text(vorn::format(fmt, args...), true);
}

template <class... Args>
void eprintln(FormatString<sizeof...(Args)> fmt, const Args&... args) {
  detail::print_line(vorn::format(fmt, args...), true);
}

inline void eprintln() { detail::print_text("\n", true); }

}  // namespace vorn
