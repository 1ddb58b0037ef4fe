// Fuzz target: the value forms of assertion messages and the format
// splicer behind vorn::format.
//
// - Wide texts (char16_t and char32_t units): the form is the prefix and a
//   double-quoted text that is valid UTF-8, and reading it back (escapes of
//   the quoted form, \u{X} for a unit that is no character) gives the code
//   points of the units, a UTF-16 pair joined into one.
// - Numbers: integers in decimal as std::to_string writes them; floating
//   values in a form that reads back as the same value (NaN as "nan" or
//   "-nan" with its sign).
// - format_splice on any text, the placeholders beyond the arguments kept
//   as "{}": the same text as an independent reading of "{}", "{{", "}}".
//
// Input: byte 0 chooses what is checked; the rest are the units, the bytes
// of the numbers, or the text.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common.hpp"
#include "vorn/rt/format.hpp"
#include "vorn/rt/repr.hpp"
#include "vorn/rt/text_buffer.hpp"

using vorn::rt::TextBuffer;

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The code points a quoted wide form reads back as; false when it is not one.
bool read_wide(std::string_view q, std::vector<std::uint32_t>& out, std::string& why) {
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return why = "not in quotes", false;
  const std::string_view inner = q.substr(1, q.size() - 2);
  std::string plain;  // UTF-8 between escapes
  auto flush = [&] {
    std::vector<std::uint32_t> cps;
    fuzz::reference_decode(plain, &cps);
    out.insert(out.end(), cps.begin(), cps.end());
    plain.clear();
  };
  for (std::size_t i = 0; i < inner.size();) {
    const char c = inner[i];
    if (c == '"') return why = "raw quote inside", false;
    if (c != '\\') {
      plain += c;
      ++i;
      continue;
    }
    if (i + 1 >= inner.size()) return why = "lone backslash", false;
    const char e = inner[i + 1];
    i += 2;
    switch (e) {
      case '\\': plain += '\\'; break;
      case '"': plain += '"'; break;
      case 't': plain += '\t'; break;
      case 'r': plain += '\r'; break;
      case 'n': plain += '\n'; break;
      case '0': plain += '\0'; break;
      case 'u': {
        if (i >= inner.size() || inner[i] != '{') return why = "\\u without {", false;
        const std::size_t close = inner.find('}', i);
        if (close == std::string_view::npos || close == i + 1 || close - i > 9)
          return why = "bad \\u{}", false;
        std::uint32_t v = 0;
        for (std::size_t k = i + 1; k < close; ++k) {
          const int h = hex_value(inner[k]);
          if (h < 0) return why = "bad hex in \\u{}", false;
          v = v * 16 + static_cast<std::uint32_t>(h);
        }
        flush();
        out.push_back(v);
        i = close + 1;
        break;
      }
      default:
        return why = std::string("unexpected escape ") + e, false;
    }
  }
  flush();
  return true;
}

void check_wide(std::string_view bytes, std::size_t unit_size, const std::string& where) {
  const std::size_t count = bytes.size() / unit_size;
  std::vector<std::uint32_t> want;
  auto unit = [&](std::size_t i) {
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + i * unit_size, unit_size);  // little-endian host
    return v;
  };
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t c = unit(i);
    if (unit_size == 2 && c >= 0xD800 && c < 0xDC00 && i + 1 < count && unit(i + 1) >= 0xDC00 &&
        unit(i + 1) < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    }
    want.push_back(c);
  }
  TextBuffer out;
  const char* prefix = unit_size == 2 ? "u" : "U";
  vorn::rt::repr_wide_text(out, prefix, bytes.data(), count, unit_size);
  const std::string shown(out.data(), out.size());
  const std::string detail = where + "\nshown " + fuzz::printable(shown);
  FUZZ_CHECK(fuzz::reference_valid_utf8(shown), detail);
  FUZZ_CHECK(shown.starts_with(prefix), detail);
  std::vector<std::uint32_t> got;
  std::string why;
  FUZZ_CHECK(read_wide(std::string_view(shown).substr(1), got, why), detail + "\n" + why);
  FUZZ_CHECK(got == want, detail + "\nread " + std::to_string(got.size()) + " code points, want " +
                              std::to_string(want.size()));
}

template <class F>
void check_float(F v, const std::string& where) {
  TextBuffer out;
  vorn::rt::repr_float(out, v);
  const std::string shown(out.data(), out.size());
  const std::string detail = where + "\nshown " + fuzz::printable(shown);
  if (std::isnan(v)) {
    FUZZ_CHECK(shown == (std::signbit(v) ? "-nan" : "nan"), detail);
    return;
  }
  errno = 0;
  char* end = nullptr;
  F back;
  if constexpr (sizeof(F) == sizeof(float)) back = std::strtof(shown.c_str(), &end);
  else if constexpr (sizeof(F) == sizeof(double)) back = std::strtod(shown.c_str(), &end);
  else back = std::strtold(shown.c_str(), &end);
  FUZZ_CHECK(end == shown.c_str() + shown.size(), detail);
  FUZZ_CHECK(back == v && std::signbit(back) == std::signbit(v), detail);
}

void check_numbers(std::string_view bytes, const std::string& where) {
  std::uint64_t u = 0;
  std::memcpy(&u, bytes.data(), std::min<std::size_t>(8, bytes.size()));
  std::int64_t s;
  std::memcpy(&s, &u, 8);
  TextBuffer a, b;
  a.append_unsigned(u);
  b.append_signed(s);
  FUZZ_CHECK(std::string(a.data(), a.size()) == std::to_string(u), where);
  FUZZ_CHECK(std::string(b.data(), b.size()) == std::to_string(s), where);

  double d;
  std::memcpy(&d, &u, 8);
  check_float(d, where);
  float f;
  std::memcpy(&f, &u, 4);
  check_float(f, where);
  // An x87 extended value from ten bytes, its explicit integer bit set as a
  // number's encoding has it (the others are no values a program computes).
  if (bytes.size() >= 10) {
    unsigned char raw[sizeof(long double)] = {};
    std::memcpy(raw, bytes.data(), 10);
    const bool zero_exponent = (raw[8] | (raw[9] & 0x7F)) == 0;
    raw[7] = static_cast<unsigned char>(zero_exponent ? raw[7] & 0x7F : raw[7] | 0x80);
    long double l;
    std::memcpy(&l, raw, sizeof l);
    check_float(l, where);
  }
}

void write_marker(TextBuffer& out, const void* value) {
  out.push_back('<');
  out.append_unsigned(*static_cast<const unsigned*>(value));
  out.push_back('>');
}

void check_splice(std::string_view text, std::size_t count, const std::string& where) {
  const unsigned values[] = {0, 1, 2};
  vorn::detail::FormatArgument args[3];
  for (std::size_t k = 0; k < 3; ++k) args[k] = {&write_marker, &values[k]};
  TextBuffer out;
  vorn::detail::format_splice(out, vorn::rt::TextRef(text.data(), text.size()), args, count);
  std::string want;
  std::size_t next = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool pair = i + 1 < text.size();
    if (c == '{' && pair && text[i + 1] == '}') {
      want += next < count ? "<" + std::to_string(next++) + ">" : "{}";
      ++i;
    } else if ((c == '{' || c == '}') && pair && text[i + 1] == c) {
      want += c;
      ++i;
    } else {
      want += c;
    }
  }
  const std::string got(out.data(), out.size());
  FUZZ_CHECK(got == want, where + "\ngot  " + fuzz::printable(got) + "\nwant " + fuzz::printable(want));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string where = "input " + fuzz::printable(rest);
  switch (data[0] % 4) {
    case 0: check_wide(rest, 2, where); break;
    case 1: check_wide(rest, 4, where); break;
    case 2: check_numbers(rest, where); break;
    default: check_splice(rest, data[0] / 4 % 4, where); break;
  }
  return 0;
}
