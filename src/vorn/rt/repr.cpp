// Value forms of assertion messages.
#include "vorn/rt/repr.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include "vorn/rt/text.hpp"

namespace vorn::rt {

namespace {

// Turns single values into the text shown in assertion messages, with one function for each kind
// of value the templates of the header end in. The functions share no state: each appends to the
// buffer its caller passes, so a nested value is built up by successive calls. Texts and
// characters go through `quoted`, and `repr_char` and `repr_wide_text` rely on its result
// beginning and ending with one quote byte each.
template <class F>
void shortest(TextBuffer& out, F v) {
  // libc++ writes some NaNs with a payload note ("-nan(ind)", "nan(snan)");
  // every NaN shows as its sign and "nan", whichever library built this.
  if (std::isnan(v)) return out.append(std::signbit(v) ? "-nan" : "nan");
  // Enough for the longest shortest form of a long double ("-1.1897314953572317650e+4932").
  char buf[64];
  // With no format or precision given, to_chars picks the shortest digits that read back to the
  // same value, whatever the locale. It writes no NUL, so the length comes from `r.ptr`.
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  if (r.ec != std::errc()) out.append("?");
  else out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

void append(TextBuffer& out, const std::string& text) { out.append(text.data(), text.size()); }

}  // namespace

void repr_unsigned(TextBuffer& out, std::uint64_t v) { out.append_unsigned(v); }
void repr_signed(TextBuffer& out, std::int64_t v) { out.append_signed(v); }
void repr_bool(TextBuffer& out, bool v) { out.append(v ? "true" : "false"); }
void repr_text(TextBuffer& out, TextRef v) { append(out, quoted(std::string_view(v.data, v.size))); }

void repr_wide_text(TextBuffer& out, const char* prefix, const void* units, std::size_t count,
                    std::size_t unit_size) {
  out.append(prefix);
  if (unit_size == 1) {
    return repr_text(out, TextRef(static_cast<const char*>(units), count));
  }
  // Copies each unit out with memcpy, since `units` is untyped. Any size other than 1 or 2 is read
  // as four bytes, so wchar_t is handled by its width.
  auto unit = [&](std::size_t i) -> std::uint32_t {
    if (unit_size == 2) {
      char16_t c;
      std::memcpy(&c, static_cast<const unsigned char*>(units) + 2 * i, 2);
      return c;
    }
    char32_t c;
    std::memcpy(&c, static_cast<const unsigned char*>(units) + 4 * i, 4);
    return c;
  };
  // Characters as UTF-8, quoted as a text is; a stray unit as \u{X} between
  // the quoted runs.
  std::string run;
  std::string shown = "\"";
  // Strips the quotes `quoted` puts around the run, as `shown` has its own outer pair.
  auto flush = [&] {
    const std::string q = quoted(run);
    shown.append(q, 1, q.size() - 2);
    run.clear();
  };
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t c = unit(i);
    // A high surrogate followed by a low one is a single character: 0xD83D 0xDE00 gives 0x10000 +
    // 0xF400 + 0x200 = 0x1F600. The bound is tested before the next unit is read, and the extra
    // `++i` skips the low half.
    if (unit_size == 2 && c >= 0xD800 && c < 0xDC00 && i + 1 < count && unit(i + 1) >= 0xDC00 &&
        unit(i + 1) < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    } else if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) {
      flush();
      char escape[16];
      const int n = std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(c));
      shown.append(escape, static_cast<std::size_t>(n));
      continue;
    }
    append_utf8(run, static_cast<char32_t>(c));
  }
  flush();
  shown.push_back('"');
  append(out, shown);
}

void repr_char(TextBuffer& out, char v) {
  // The quoted form of the one byte, with the quotes swapped: a single quote
  // is escaped, a double quote is not.
  if (v == '\'') return out.append("'\\''");
  if (v == '"') return out.append("'\"'");
  std::string inner = quoted(std::string_view(&v, 1));
  inner.front() = '\'';
  inner.back() = '\'';
  append(out, inner);
}

void repr_uint128(TextBuffer& out, UInt128 v) {
  char digits[40];  // 2^128 has 39 digits
  std::size_t n = sizeof digits;
  // Fills the array from its end, lowest digit first; the do-while makes zero come out as "0".
  do {
    digits[--n] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  out.append(digits + n, sizeof digits - n);
}

void repr_int128(TextBuffer& out, Int128 v) {
  if (v >= 0) return repr_uint128(out, static_cast<UInt128>(v));
  out.push_back('-');
  // Subtracting as unsigned avoids signed overflow: the least value, -2^127, wraps to 2^127, its
  // magnitude.
  repr_uint128(out, UInt128{0} - static_cast<UInt128>(v));  // also the least value
}

void repr_float(TextBuffer& out, float v) { shortest(out, v); }
void repr_float(TextBuffer& out, double v) { shortest(out, v); }
void repr_float(TextBuffer& out, long double v) { shortest(out, v); }

namespace detail {

void repr_address(TextBuffer& out, std::uintptr_t address) {
  if (address == 0) return out.append("nullptr");
  // Room for "0x", two digits per address byte and the NUL snprintf writes.
  char buf[2 + 2 * sizeof address + 1];
  const int n = std::snprintf(buf, sizeof buf, "0x%jx", static_cast<std::uintmax_t>(address));
  out.append(buf, static_cast<std::size_t>(n));
}

void repr_byte(TextBuffer& out, unsigned char value) {
  constexpr char digits[] = "0123456789abcdef";
  const char text[] = {'0', 'x', digits[value >> 4], digits[value & 0xf]};
  // `text` has no terminating NUL, so its size is passed: always four characters.
  out.append(text, sizeof text);
}

void repr_error_code(TextBuffer& out, const char* category, int value, TextRef message) {
  out.append(category);
  out.push_back(':');
  out.append_signed(value);
  out.append(" (");
  out.append(message);
  out.push_back(')');
}

void repr_duration_unit(TextBuffer& out, std::intmax_t num, std::intmax_t den) {
  // The suffixes the standard gives durations when they are written out.
  struct Unit {
    std::intmax_t num, den;
    const char* suffix;
  };
  static constexpr Unit units[] = {
      {1, 1000000000000000000, "as"}, {1, 1000000000000000, "fs"}, {1, 1000000000000, "ps"},
      {1, 1000000000, "ns"},          {1, 1000000, "\u00b5s"},       {1, 1000, "ms"},
      {1, 100, "cs"},                 {1, 10, "ds"},                 {1, 1, "s"},
      {10, 1, "das"},                 {100, 1, "hs"},                {1000, 1, "ks"},
      {1000000, 1, "Ms"},             {1000000000, 1, "Gs"},         {1000000000000, 1, "Ts"},
      {1000000000000000, 1, "Ps"},    {1000000000000000000, 1, "Es"}, {60, 1, "min"},
      {3600, 1, "h"},                 {86400, 1, "d"},
  };
  // Matches exactly, which works because std::ratio reduces its terms: 2/2000 arrives as 1/1000
  // and gives "ms". A period not in the table is spelled out, 1/3 as "[1/3]s" and 7/1 as "[7]s".
  for (const Unit& u : units)
    if (u.num == num && u.den == den) return out.append(u.suffix);
  out.push_back('[');
  out.append_signed(num);
  if (den != 1) {
    out.push_back('/');
    out.append_signed(den);
  }
  out.append("]s");
}

// `value` must point to the type `write` casts it back to. A fresh stream for each call keeps one
// value's formatting flags from affecting the next.
void repr_stream(TextBuffer& out, void (*write)(std::ostream&, const void*), const void* value) {
  std::ostringstream os;
  write(os, value);
  append(out, std::move(os).str());
}

}  // namespace detail

}  // namespace vorn::rt
