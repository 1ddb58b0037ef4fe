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
#include "readers.hpp"
#include "vorn/rt/text.hpp"
#include "vorn/runner/json.hpp"
#include "vorn/runner/report_text.hpp"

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
  fuzz::JsonReader reader(literal);
  const std::optional<fuzz::Json> back = reader.read();
  FUZZ_CHECK(back && back->type == fuzz::Json::Type::String,
             where + "\n" + reader.error() + "\nliteral " + fuzz::printable(literal));
  FUZZ_CHECK(back->text == decoded, where);
  return 0;
}
