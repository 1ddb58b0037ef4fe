// JSON string escaping.
#include <charconv>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/runner/json.hpp"
#include "vorn/test.hpp"

namespace json::forms {

namespace {

using namespace std::string_view_literals;

// A strict reader of the JSON string escapes, for reading escaped text back.
// Fails the test on anything a JSON parser would reject inside a string.
std::string unescape_json(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the range check below.
    const auto c = static_cast<unsigned char>(text[i]);
    VORN_ASSERT(c >= 0x20 && c != '"');
    if (c != '\\') {
      out.push_back(static_cast<char>(c));
      continue;
    }
    // A backslash as the last byte has nothing to escape.
    VORN_ASSERT(i + 1 < text.size());
    // Steps onto the letter after the backslash; the loop's own increment then moves past it.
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
        // from_chars stops at the first byte that is no hex digit and still reports success, so
        // "00g1" is caught only by the check on end.
        VORN_ASSERT(ec == std::errc() && end == text.data() + i + 5);
        VORN_ASSERT(value < 0x80);  // the writer escapes nothing else
        out.push_back(static_cast<char>(value));
        // Leaves i on the last digit, and the loop's increment goes on from there.
        i += 4;
        break;
      }
      default: VORN_ASSERT(false);
    }
  }
  return out;
}

}  // namespace

VORN_TEST(escape_json_string_table) {
  struct Case {
    // A view carries its length, which lets the "\0"sv row hold one zero byte; without the suffix
    // it would be an empty text.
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
    // Any byte that comes out changed counts as escaped.
    if (out != one) {
      ++escaped;
      VORN_ASSERT_EQ(out.front(), '\\');
      VORN_ASSERT_EQ(unescape_json(out), one);
    }
  }
  // The 32 control bytes below 0x20, the quote, the backslash and 0x7f: 32 + 3 = 35.
  VORN_ASSERT_EQ(escaped, 35);
}

VORN_TEST(escape_json_string_reads_back) {
  // The fixed seed gives the same texts on every run, so a failing round can be repeated.
  std::mt19937_64 random(20261220);
  // A list of single characters has no terminator, so sizeof below is exactly the number of
  // entries, 20.
  const char alphabet[] = {'\0', '\x01', '\x08', '\t', '\n', '\x0b', '\x0c', '\r', '\x1b', '\x1f',
                           '"',  '\\',   '/',    'a',  ' ',  '\x7f', '\x80', '\xc3', '\xa9', '\xff'};
  for (int round = 0; round < 2000; ++round) {
    // Lengths run from 0 to 39, so empty texts occur as well.
    std::string text(random() % 40, ' ');
    for (char& c : text) {
      // About a third of the bytes are drawn from all 256 values, the rest from the list above,
      // which makes escapes frequent and often adjacent.
      c = random() % 3 == 0 ? static_cast<char>(random() % 256)
                            : alphabet[random() % sizeof alphabet];
    }
    // The seven bytes already present must survive, as the function appends and does not
    // overwrite.
    std::string appended = "prefix:";
    vorn::runner::append_json_escaped(appended, text);
    VORN_ASSERT_EQ(appended.substr(0, 7), "prefix:");
    VORN_ASSERT_EQ(unescape_json(std::string_view(appended).substr(7)), text);
    // Both entry points have to produce the same escaped text.
    VORN_ASSERT_EQ(vorn::runner::escape_json_string(text), appended.substr(7));
  }
}

}  // namespace json::forms
