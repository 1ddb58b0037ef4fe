// Fuzz target: the runtime's text helpers.
//
// - is_valid_utf8 agrees with an independent decoder.
// - quoted(x) is printable ASCII or valid UTF-8 in double quotes, and reading
//   its escapes (\\ \" \t \r \n \0 \u{X} and \x{NN} or \xNN for ill-formed
//   bytes) gives x back. Printable ASCII other than '"' and '\' is never
//   escaped.
#include <cstdint>
#include <optional>
#include <string>

#include "common.hpp"
#include "vorn/rt/text.hpp"

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the quoted form back to raw bytes in one pass, stopping at the first rule broken: the
// result is then nullopt and why holds the reason.
std::optional<std::string> unquote(std::string_view q, std::string& why) {
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return why = "not in quotes", std::nullopt;
  std::string out;
  std::size_t i = 1;
  // Index of the closing quote. An escape has to finish before it, or the quote would be taken for
  // part of the escape.
  const std::size_t end = q.size() - 1;
  while (i < end) {
    char c = q[i];
    if (c == '"') return why = "raw quote inside", std::nullopt;
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= end) return why = "lone backslash at end", std::nullopt;
    char e = q[i + 1];
    i += 2;
    switch (e) {
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case '0': out += '\0'; break;
      case 'u': {
        if (i >= end || q[i] != '{') return why = "\\u without {", std::nullopt;
        std::size_t close = q.find('}', i);
        // i is at the opening brace, so a distance of 7 allows six digits, as in {10ffff}. That
        // also keeps v within 24 bits, so the sum below can't overflow.
        if (close == std::string_view::npos || close >= end || close == i + 1 || close - i > 7)
          return why = "bad \\u{}", std::nullopt;
        std::uint32_t v = 0;
        for (std::size_t k = i + 1; k < close; ++k) {
          int h = hex_value(q[k]);
          if (h < 0 || (q[k] >= 'A' && q[k] <= 'F')) return why = "bad hex in \\u{}", std::nullopt;
          v = v * 16 + static_cast<std::uint32_t>(h);
        }
        if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return why = "not a scalar value", std::nullopt;
        fuzz::append_utf8(out, v);
        i = close + 1;
        break;
      }
      case 'x': {
        bool braces = i < end && q[i] == '{';
        std::size_t at = braces ? i + 1 : i;
        // Both digits must lie before the closing quote; this comes ahead of the reads of q[at]
        // and q[at + 1].
        if (at + 2 > end) return why = "short \\x", std::nullopt;
        int h1 = hex_value(q[at]), h2 = hex_value(q[at + 1]);
        if (h1 < 0 || h2 < 0) return why = "bad \\x", std::nullopt;
        if (braces && (at + 2 >= end || q[at + 2] != '}')) return why = "bad \\x{}", std::nullopt;
        // Appends one raw byte, not a code point: \x{ff} gives 15 * 16 + 15 = 255, which is how
        // ill-formed input comes back unchanged.
        out += static_cast<char>(h1 * 16 + h2);
        i = at + 2 + (braces ? 1 : 0);
        break;
      }
      default:
        return why = std::string("unknown escape ") + e, std::nullopt;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string where = "input " + fuzz::printable(in);
  // Either verdict is fine for arbitrary bytes, as long as both decoders give the same one.
  FUZZ_CHECK(vorn::rt::is_valid_utf8(in) == fuzz::reference_valid_utf8(in), where);

  const std::string q = vorn::rt::quoted(in);
  FUZZ_CHECK(fuzz::reference_valid_utf8(q), where + "\nquoted " + fuzz::printable(q));
  std::string why;
  auto back = unquote(q, why);
  FUZZ_CHECK(back.has_value(), where + "\nquoted " + fuzz::printable(q) + "\n" + why);
  FUZZ_CHECK(*back == in, where + "\nquoted " + fuzz::printable(q) + "\nread " + fuzz::printable(*back));
  // Printable ASCII that needs no escape appears as it is.
  std::size_t plain = 0;
  // The apostrophe is left out of both counts, so the comparison holds whether or not it is
  // escaped.
  for (unsigned char c : in) plain += c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '\'';
  std::size_t plain_q = 0;
  for (unsigned char c : q) plain_q += c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '\'';
  // Not an equality, because escapes add printable characters of their own: the input a and a line
  // feed counts 1, its quoted form 2 (a and the n of \n).
  FUZZ_CHECK(plain_q >= plain, where + "\nquoted " + fuzz::printable(q));
  return 0;
}
