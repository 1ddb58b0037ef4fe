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
// `vorn::format` gives a std::string: include <string> where it is called.
// The assertion macros' messages are formatted into a text buffer instead
// (`detail::format_into`), so they need no <string>.
//
// `print` and `eprint` write through the printing facility (print.hpp), so a
// test's output is captured with the rest of its output; `println` and
// `eprintln` add a line feed and write the line in one piece.
#pragma once

#include <cstddef>

#include "vorn/rt/diagnostics.hpp"
#include "vorn/rt/repr.hpp"
#include "vorn/rt/text_buffer.hpp"
#include "vorn/rt/text_ref.hpp"
#include "vorn/rt/traits.hpp"

VORN_DETAIL_QUIET_BEGIN

namespace vorn {

namespace detail {

// Not constant expressions on purpose: reaching one while a format is checked
// at compile time makes the compiler name it in its error.
void format_braces_are_unmatched();
void format_placeholders_differ_from_arguments();

// The number of `{}` in `text`, or -1 when a brace is out of place.
consteval long count_placeholders(rt::TextRef text) {
  long count = 0;
  for (std::size_t i = 0; i < text.size; ++i) {
    const char c = text.data[i];
    if (c != '{' && c != '}') continue;
    if (i + 1 == text.size) return -1;
    const char next = text.data[i + 1];
    if (c == '{' && next == '}') ++count;
    else if (c != next) return -1;
    ++i;
  }
  return count;
}

// One argument of a format: how to write its display form, and the value.
struct FormatArgument {
  void (*write)(rt::TextBuffer& out, const void* value);
  const void* value;
};

// Appends `text` (whose braces are well formed) to `out`, with the display
// forms of `count` arguments in its placeholders.
void format_splice(rt::TextBuffer& out, rt::TextRef text, const FormatArgument* args,
                   std::size_t count);

template <class T>
void display_into(rt::TextBuffer& out, const T& v) {
  if constexpr (rt::detail::HasPrinter<rt::traits::remove_cv_t<T>>) rt::repr_into(out, v);
  else if constexpr (rt::detail::CharPointer<T>) out.append(v ? v : "nullptr");
  else if constexpr (rt::detail::CharArray<T>) out.append(rt::detail::array_text(v));
  else if constexpr (rt::detail::TextLike<T>) out.append(rt::TextRef(v));
  else if constexpr (rt::traits::is_same_v<rt::traits::remove_cv_t<T>, char>) out.push_back(static_cast<char>(v));
  else if constexpr (rt::traits::is_arithmetic_v<T> || rt::traits::is_enum_v<T> || rt::traits::is_pointer_v<T> ||
                     rt::traits::is_same_v<T, std::nullptr_t> || rt::detail::BitReference<rt::traits::remove_cv_t<T>>)
    rt::repr_into(out, v);
  else if constexpr (rt::detail::PathLike<T>) out.append(rt::TextRef(v.native()));
  else if constexpr (rt::detail::Streamable<T> && !rt::detail::StdShaped<T> && !rt::traits::is_array_v<T>)
    rt::detail::repr_stream(out, &rt::detail::write_streamed<T>, __builtin_addressof(v));
  else rt::repr_into(out, v);
}

template <class T>
void write_display(rt::TextBuffer& out, const void* value) {
  display_into(out, *static_cast<const T*>(value));
}

void print_text(rt::TextRef text, bool to_stderr);
// `text` and a line feed, in one write.
void print_line(rt::TextRef text, bool to_stderr);

}  // namespace detail

// A format checked at compile time against the number of its arguments.
template <std::size_t N>
class FormatString {
 public:
  template <class S>
    requires rt::traits::is_convertible_v<const S&, rt::TextRef>
#if defined(__clang__) && __clang_major__ < 15
  // Clang 14 (the clang-tidy and clangd of Debian 12) takes the check's call
  // for one that is not a constant expression; the compilers that build
  // test files make it.
  constexpr FormatString(const S& text) : text_(text) {}
#else
  consteval FormatString(const S& text) : text_(text) {
    const long count = detail::count_placeholders(text_);
    if (count < 0) detail::format_braces_are_unmatched();
    if (static_cast<std::size_t>(count) != N) detail::format_placeholders_differ_from_arguments();
  }
#endif

  constexpr rt::TextRef text() const { return text_; }

 private:
  rt::TextRef text_;
};

namespace detail {

// Appends the formatted text to `out`.
template <class... Args>
void format_into(rt::TextBuffer& out, FormatString<sizeof...(Args)> fmt, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    format_splice(out, fmt.text(), nullptr, 0);
  } else {
    // A volatile argument is read back as volatile by its writer.
    const FormatArgument parts[] = {
        {&write_display<Args>, const_cast<const rt::traits::remove_volatile_t<Args>*>(__builtin_addressof(args))}...};
    format_splice(out, fmt.text(), parts, sizeof...(Args));
  }
}

}  // namespace detail

template <class... Args>
typename rt::detail::StringOf<Args...>::type format(FormatString<sizeof...(Args)> fmt,
                                                    const Args&... args) {
  rt::TextBuffer out;
  detail::format_into(out, fmt, args...);
  return typename rt::detail::StringOf<Args...>::type(out.data(), out.size());
}

template <class... Args>
void print(FormatString<sizeof...(Args)> fmt, const Args&... args) {
  rt::TextBuffer out;
  detail::format_into(out, fmt, args...);
  detail::print_text(out.view(), false);
}

template <class... Args>
void println(FormatString<sizeof...(Args)> fmt, const Args&... args) {
  rt::TextBuffer out;
  detail::format_into(out, fmt, args...);
  out.push_back('\n');
  detail::print_text(out.view(), false);
}

inline void println() { detail::print_text("\n", false); }

template <class... Args>
void eprint(FormatString<sizeof...(Args)> fmt, const Args&... args) {
  rt::TextBuffer out;
  detail::format_into(out, fmt, args...);
  detail::print_text(out.view(), true);
}

template <class... Args>
void eprintln(FormatString<sizeof...(Args)> fmt, const Args&... args) {
  rt::TextBuffer out;
  detail::format_into(out, fmt, args...);
  out.push_back('\n');
  detail::print_text(out.view(), true);
}

inline void eprintln() { detail::print_text("\n", true); }

}  // namespace vorn

VORN_DETAIL_QUIET_END
