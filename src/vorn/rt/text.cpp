// UTF-8 decoding, Unicode white space and the quoted form of texts.
#include "vorn/rt/text.hpp"

#include <cstdint>

namespace vorn::rt {
namespace {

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

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

Utf8Step decode_utf8(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1, true};
  // The continuation bytes a lead byte asks for, and the range allowed for
  // the first of them (which rules out overlong forms, surrogates and
  // values past U+10FFFF); later ones are 80..BF.
  std::size_t trail;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2, cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3, cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return {};  // 80..C1, F5..FF never start a character
  }
  for (std::size_t k = 1; k <= trail; ++k) {
    // The lead and the continuation bytes that fitted so far make one
    // maximal ill-formed subpart.
    if (at + k >= bytes.size()) return {0xFFFD, k, false};
    const unsigned char c = byte(at + k);
    if (c < lo || c > hi) return {0xFFFD, k, false};
    cp = (cp << 6) | (c & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  return {cp, trail + 1, true};
}

IllFormedSubpart find_ill_formed_utf8(std::string_view bytes, std::size_t from) {
  std::size_t i = from;
  while (i < bytes.size()) {
    // Runs of ASCII are the common case.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Step step = decode_utf8(bytes, i);
    if (!step.well_formed) return {i, step.length};
    i += step.length;
  }
  return {bytes.size(), 0};
}

bool is_valid_utf8(std::string_view bytes) { return find_ill_formed_utf8(bytes).length == 0; }

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  const auto white_at = [&](std::size_t i, std::size_t& length) {
    const Utf8Step step = decode_utf8(text, i);
    length = step.length;
    return step.well_formed && is_white_space(step.code_point);
  };
  std::size_t begin = 0;
  std::size_t length = 0;
  while (begin < text.size() && white_at(begin, length)) begin += length;
  // Scanning forward keeps the decoding in step with character boundaries;
  // the end is that of the last character that is not white space.
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size(); i += length)
    if (!white_at(i, length)) end = i + length;
  return text.substr(begin, end - begin);
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Step d = decode_utf8(text, i);
    if (!d.well_formed) {
      out += "\\x{";
      append_hex(out, static_cast<unsigned char>(text[i]), 2);
      out += '}';
      ++i;
      continue;
    }
    switch (d.code_point) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default:
        if (is_printable(d.code_point)) {
          out.append(text.substr(i, d.length));
        } else {
          out += "\\u{";
          append_hex(out, d.code_point, 1);
          out += '}';
        }
    }
    i += d.length;
  }
  out += '"';
  return out;
}

}  // namespace vorn::rt
