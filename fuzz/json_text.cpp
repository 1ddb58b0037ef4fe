// Fuzz target: decode_output and escape_json_string.
//
// - decode_output gives valid UTF-8, equal to the input when the input is
//   valid, and equal to an independent decoder (one U+FFFD per maximal
//   ill-formed subpart) otherwise; is_valid_utf8 agrees with that decoder.
// - escape_json_string of any bytes is exactly the byte-wise escaping of the
//   35 bytes; append_json_escaped gives the same.
// - escape_json_string(decode_output(x)) inside double quotes is a JSON
//   string that a strict parser accepts and reads back as decode_output(x).
#include <cstdint>
#include <optional>
#include <string>

#include "common.hpp"
#include "rt/text.hpp"
#include "runner/json.hpp"

using namespace vorn::runner;

namespace {

std::string reference_escape(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A strict JSON string parser (RFC 8259): the whole text must be one string
// literal; no raw control characters; only the standard escapes; valid UTF-8;
// surrogate escapes only in proper pairs.
std::optional<std::string> parse_json_string(std::string_view t) {
  if (!fuzz::reference_valid_utf8(t)) return std::nullopt;
  if (t.size() < 2 || t.front() != '"') return std::nullopt;
  std::string out;
  std::size_t i = 1;
  auto read4 = [&](std::size_t at, std::uint32_t& v) {
    if (at + 4 > t.size()) return false;
    v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      int h = hex_value(t[at + k]);
      if (h < 0) return false;
      v = v * 16 + static_cast<std::uint32_t>(h);
    }
    return true;
  };
  while (i < t.size()) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    if (c == '"') return i + 1 == t.size() ? std::optional<std::string>(out) : std::nullopt;
    if (c < 0x20) return std::nullopt;
    if (c != '\\') {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (i + 1 >= t.size()) return std::nullopt;
    char e = t[i + 1];
    i += 2;
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        std::uint32_t v;
        if (!read4(i, v)) return std::nullopt;
        i += 4;
        if (v >= 0xDC00 && v <= 0xDFFF) return std::nullopt;
        if (v >= 0xD800 && v <= 0xDBFF) {
          std::uint32_t lo;
          if (i + 2 > t.size() || t[i] != '\\' || t[i + 1] != 'u' || !read4(i + 2, lo)) return std::nullopt;
          if (lo < 0xDC00 || lo > 0xDFFF) return std::nullopt;
          i += 6;
          v = 0x10000 + ((v - 0xD800) << 10) + (lo - 0xDC00);
        }
        fuzz::append_utf8(out, v);
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string where = "input " + fuzz::printable(in);

  const std::string want_decoded = fuzz::reference_decode(in);
  const bool valid = want_decoded == in;
  FUZZ_CHECK(vorn::rt::is_valid_utf8(in) == valid, where);

  const std::string decoded = decode_output(in);
  FUZZ_CHECK(fuzz::reference_valid_utf8(decoded), where + "\noutput " + fuzz::printable(decoded));
  if (valid) FUZZ_CHECK(decoded == in, where);
  FUZZ_CHECK(decoded == want_decoded,
             where + "\ngot  " + fuzz::printable(decoded) + "\nwant " + fuzz::printable(want_decoded));

  const std::string escaped_raw = escape_json_string(in);
  FUZZ_CHECK(escaped_raw == reference_escape(in), where + "\ngot " + fuzz::printable(escaped_raw));
  std::string appended = "prefix";
  append_json_escaped(appended, in);
  FUZZ_CHECK(appended == "prefix" + escaped_raw, where);

  const std::string literal = "\"" + escape_json_string(decoded) + "\"";
  auto back = parse_json_string(literal);
  FUZZ_CHECK(back.has_value(), where + "\nliteral " + fuzz::printable(literal));
  FUZZ_CHECK(*back == decoded, where);
  return 0;
}
