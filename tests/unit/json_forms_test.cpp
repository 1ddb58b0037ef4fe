// The text and number forms of the machine-readable reports: JSON string
// escaping, the seconds form of times, and the decoding of captured output.
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/runner/json.hpp"
#include "vorn/test.hpp"

namespace json::forms {

namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;
using vorn::runner::Duration;

// A strict reader of the JSON string escapes, for reading escaped text back.
// Fails the test on anything a JSON parser would reject inside a string.
std::string unescape_json(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    VORN_ASSERT(c >= 0x20 && c != '"');
    if (c != '\\') {
      out.push_back(static_cast<char>(c));
      continue;
    }
    VORN_ASSERT(i + 1 < text.size());
    switch (text[++i]) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        VORN_ASSERT(i + 4 < text.size());
        unsigned value = 0;
        auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 5, value, 16);
        VORN_ASSERT(ec == std::errc() && end == text.data() + i + 5);
        VORN_ASSERT(value < 0x80);  // the writer escapes nothing else
        out.push_back(static_cast<char>(value));
        i += 4;
        break;
      }
      default: VORN_ASSERT(false);
    }
  }
  return out;
}

// Bytes from hexadecimal pairs; "R" stands for the three bytes of U+FFFD.
std::string hex(std::string_view pattern) {
  std::string out;
  std::size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] == ' ') {
      ++i;
    } else if (pattern[i] == 'R') {
      out.append("\xEF\xBF\xBD");
      ++i;
    } else {
      unsigned value = 0;
      std::from_chars(pattern.data() + i, pattern.data() + i + 2, value, 16);
      out.push_back(static_cast<char>(value));
      i += 2;
    }
  }
  return out;
}

}  // namespace

VORN_TEST(escape_json_string_table) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"\"", "\\\""},       {"\\", "\\\\"},       {"\b", "\\b"},        {"\t", "\\t"},
      {"\n", "\\n"},        {"\f", "\\f"},        {"\r", "\\r"},        {"\0"sv, "\\u0000"},
      {"\x01", "\\u0001"},  {"\x07", "\\u0007"},  {"\x0b", "\\u000b"},  {"\x0e", "\\u000e"},
      {"\x1b", "\\u001b"},  {"\x1f", "\\u001f"},  {"\x7f", "\\u007f"},
      // Neighbours of the escaped bytes, and bytes JSON would let us escape
      // but that stay as they are.
      {" ", " "},           {"!", "!"},           {"#", "#"},           {"/", "/"},
      {"[", "["},           {"]", "]"},           {"~", "~"},           {"'", "'"},
      {"\x80", "\x80"},     {"\xff", "\xff"},     {"\xc3\xa9", "\xc3\xa9"},
      {"\xe2\x80\xa8", "\xe2\x80\xa8"},  // U+2028 stays raw
      {"", ""},
      {"a\"b\\c\nd\te", "a\\\"b\\\\c\\nd\\te"},
      {"tests::patch_grid", "tests::patch_grid"},
      {"\x1b[31mred\x1b[0m", "\\u001b[31mred\\u001b[0m"},
  };
  for (const Case& c : cases) VORN_ASSERT_EQ(vorn::runner::escape_json_string(c.in), c.out);
}

VORN_TEST(escape_json_string_changes_exactly_35_bytes) {
  int escaped = 0;
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    const std::string out = vorn::runner::escape_json_string(one);
    if (out != one) {
      ++escaped;
      VORN_ASSERT_EQ(out.front(), '\\');
      VORN_ASSERT_EQ(unescape_json(out), one);
    }
  }
  VORN_ASSERT_EQ(escaped, 35);
}

VORN_TEST(escape_json_string_reads_back) {
  std::mt19937_64 random(20261220);
  const char alphabet[] = {'\0', '\x01', '\x08', '\t', '\n', '\x0b', '\x0c', '\r', '\x1b', '\x1f',
                           '"',  '\\',   '/',    'a',  ' ',  '\x7f', '\x80', '\xc3', '\xa9', '\xff'};
  for (int round = 0; round < 2000; ++round) {
    std::string text(random() % 40, ' ');
    for (char& c : text) {
      c = random() % 3 == 0 ? static_cast<char>(random() % 256)
                            : alphabet[random() % sizeof alphabet];
    }
    std::string appended = "prefix:";
    vorn::runner::append_json_escaped(appended, text);
    VORN_ASSERT_EQ(appended.substr(0, 7), "prefix:");
    VORN_ASSERT_EQ(unescape_json(std::string_view(appended).substr(7)), text);
    VORN_ASSERT_EQ(vorn::runner::escape_json_string(text), appended.substr(7));
  }
}

VORN_TEST(format_seconds_examples) {
  struct Case {
    Duration in;
    std::string_view out;
  };
  const Case cases[] = {
      {0ns, "0"},
      {2s, "2"},
      {1500ms, "1.5"},
      {12s + 5ms, "12.005"},
      {250us, "0.00025"},
      {1ns, "0.000000001"},
      {123456789ns, "0.123456789"},
      {10s, "10"},
      {100s, "100"},
      {20ms, "0.02"},
      {3100ms, "3.1"},
      {1s + 1ns, "1.000000001"},
      {86400s + 1ns, "86400.000000001"},
      {5000000000s, "5000000000"},
      // Past the precision of a double: the nearest double's shortest form.
      {Duration(INT64_MAX), "9223372036.854776"},
      // A negative time cannot be measured; it is never written with a sign.
      {-1s, "0"},
  };
  for (const Case& c : cases) VORN_ASSERT_EQ(vorn::runner::format_seconds(c.in), c.out);
}

VORN_TEST(format_decimal_examples) {
  struct Case {
    double in;
    std::string_view out;
  };
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0, "1"},
      {1234.5, "1234.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e21, "1000000000000000000000"},
      {1.5e22, "15000000000000000000000"},
      {1e-7, "0.0000001"},
      {123456789.125, "123456789.125"},
  };
  for (const Case& c : cases) VORN_ASSERT_EQ(vorn::runner::format_decimal(c.in), c.out);

  const std::string tiny = vorn::runner::format_decimal(5e-324);
  VORN_ASSERT_EQ(tiny, "0." + std::string(323, '0') + "5");
  const std::string huge = vorn::runner::format_decimal(1.7976931348623157e308);
  VORN_ASSERT_EQ(huge, "17976931348623157" + std::string(292, '0'));
}

// Whatever the duration, the text is a plain decimal number that reads back
// as the same double.
VORN_TEST(format_seconds_reads_back_exactly) {
  std::mt19937_64 random(4242);
  for (int round = 0; round < 20000; ++round) {
    // Spread over every magnitude from nanoseconds to centuries.
    std::uint64_t modulus = 1;
    for (std::uint64_t k = random() % 19; k > 0; --k) modulus *= 10;
    const auto ns = static_cast<std::int64_t>(random() % modulus + (round % 7 == 0 ? 0 : 1));
    const Duration d(ns);
    const std::string text = vorn::runner::format_seconds(d);
    const double expected =
        static_cast<double>(ns / 1000000000) + static_cast<double>(ns % 1000000000) / 1e9;

    VORN_ASSERT(text.find_first_not_of("0123456789.") == std::string::npos);
    VORN_ASSERT(!text.empty() && text.front() != '.' && text.back() != '.');
    if (text.size() > 1 && text[0] == '0') VORN_ASSERT_EQ(text[1], '.');
    if (text.find('.') != std::string::npos) VORN_ASSERT(text.back() != '0');

    double parsed = -1;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    VORN_ASSERT(ec == std::errc() && end == text.data() + text.size());
    std::uint64_t a, b;
    std::memcpy(&a, &parsed, sizeof a);
    std::memcpy(&b, &expected, sizeof b);
    VORN_ASSERT_EQ(a, b);
  }
}

// The examples of the Unicode Standard's section on U+FFFD substitution, and
// edge cases of each lead byte's allowed second byte.
VORN_TEST(decode_output_replaces_each_maximal_subpart) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      // Use of U+FFFD in conversion.
      {"61 F1 80 80 E1 80 C2 62 80 63 80 BF 64", "61 R R R 62 R 63 R R 64"},
      // Non-shortest forms.
      {"C0 AF E0 80 BF F0 81 82 41", "R R R R R R R R 41"},
      // Surrogates.
      {"ED A0 80 ED BF BF ED AF 41", "R R R R R R R R 41"},
      // Other ill-formed sequences.
      {"F4 91 92 93 FF 41 80 BF 42", "R R R R R 41 R R 42"},
      // Truncated sequences.
      {"E1 80 E2 F0 91 92 F1 BF 41", "R R R R 41"},
      {"ED A0 80", "R R R"},
      {"F4 90 80 80", "R R R R"},
      {"E0 9F 80", "R R R"},
      {"F0 8F BF BF", "R R R R"},
      {"F5 80 80 80", "R R R R"},
      {"C1 BF", "R R"},
      {"C2", "R"},
      {"61 E2 82", "61 R"},
      {"F0 9F 98", "R"},
      {"F0 9F 98 41", "R 41"},
      {"FE FF", "R R"},
      {"80 80 80", "R R R"},
      {"E2 28 A1", "R 28 R"},
      // Well-formed: the first and last of each length, and the edges
      // around the surrogates.
      {"00 7F", "00 7F"},
      {"C2 80 DF BF", "C2 80 DF BF"},
      {"E0 A0 80 ED 9F BF EE 80 80 EF BF BF", "E0 A0 80 ED 9F BF EE 80 80 EF BF BF"},
      {"F0 90 80 80 F4 8F BF BF", "F0 90 80 80 F4 8F BF BF"},
      {"F0 9F 98 80", "F0 9F 98 80"},
      {"EF BF BD", "EF BF BD"},
      {"", ""},
  };
  for (const Case& c : cases) VORN_ASSERT_EQ(vorn::runner::decode_output(hex(c.in)), hex(c.out));
}

}  // namespace json::forms
