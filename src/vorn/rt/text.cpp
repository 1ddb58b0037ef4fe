// UTF-8 validation and the quoted form of texts.
#include "vorn/rt/text.hpp"

#include <cstdint>

namespace vorn::rt {
namespace {

// Decodes one well-formed UTF-8 sequence at the start of `s`: its code point
// and length, or length 0 when the bytes there are ill-formed (overlong
// forms, surrogates, code points above U+10FFFF, truncated sequences and
// stray continuation bytes are all ill-formed).
struct Decoded {
  char32_t cp = 0;
  std::size_t len = 0;
};

Decoded decode(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c0 = b(0);
  if (c0 < 0x80) return {c0, 1};
  std::size_t len;
  char32_t cp;
  char32_t min;
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    len = 2, cp = c0 & 0x1F, min = 0x80;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    len = 3, cp = c0 & 0x0F, min = 0x800;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    len = 4, cp = c0 & 0x07, min = 0x10000;
  } else {
    return {};
  }
  if (s.size() < len) return {};
  for (std::size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, len};
}

struct Range {
  char32_t first, last;
};

// Characters the quoted form escapes although they are not control
// characters: format characters (Cf), separators other than the space (Zs,
// Zl, Zp), private-use characters (Co) and the noncharacters. Everything
// else, unassigned code points included, counts as printable.
constexpr Range kNonPrintable[] = {
    {0x00A0, 0x00A0},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
    {0x1680, 0x1680},   {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},
    {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},   {0xE000, 0xF8FF},
    {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
};

bool is_printable(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;  // Cc
  if ((cp & 0xFFFE) == 0xFFFE) return false;                   // U+xFFFE, U+xFFFF
  if (cp < 0xA0) return true;
  for (const Range& r : kNonPrintable) {
    if (cp < r.first) return true;
    if (cp <= r.last) return false;
  }
  return true;
}

void append_hex(std::string& out, std::uint32_t v, int min_digits) {
  char digits[8];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[v & 0xF];
    v >>= 4;
  } while (v != 0);
  while (n < min_digits) digits[n++] = '0';
  while (n > 0) out += digits[--n];
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Runs of ASCII are the common case.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Decoded d = decode(bytes.substr(i));
    if (d.len == 0) return false;
    i += d.len;
  }
  return true;
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const Decoded d = decode(text.substr(i));
    if (d.len == 0) {
      out += "\\x{";
      append_hex(out, static_cast<unsigned char>(text[i]), 2);
      out += '}';
      ++i;
      continue;
    }
    switch (d.cp) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default:
        if (is_printable(d.cp)) {
          out.append(text.substr(i, d.len));
        } else {
          out += "\\u{";
          append_hex(out, d.cp, 1);
          out += '}';
        }
    }
    i += d.len;
  }
  out += '"';
  return out;
}

}  // namespace vorn::rt
