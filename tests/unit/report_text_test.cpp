// The number and text forms the reports share: the seconds and decimal
// forms of times and measurements, and the decoding of captured output.
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "vorn/runner/report_text.hpp"
#include "vorn/test.hpp"

namespace report_text {

namespace {

using namespace std::chrono_literals;
using Duration = std::chrono::nanoseconds;
using vorn::runner::decode_output;
using vorn::runner::format_decimal;
using vorn::runner::format_seconds;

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
  for (const Case& c : cases) VORN_ASSERT_EQ(format_seconds(c.in), c.out);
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
  for (const Case& c : cases) VORN_ASSERT_EQ(format_decimal(c.in), c.out);

  const std::string tiny = format_decimal(5e-324);
  VORN_ASSERT_EQ(tiny, "0." + std::string(323, '0') + "5");
  const std::string huge = format_decimal(1.7976931348623157e308);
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
    const std::string text = format_seconds(d);
    const double expected =
        static_cast<double>(ns / 1000000000) + static_cast<double>(ns % 1000000000) / 1e9;

    VORN_ASSERT(text.find_first_not_of("0123456789.") == std::string::npos);
    VORN_ASSERT(!text.empty() && text.front() != '.' && text.back() != '.');
    if (text.size() > 1 && text[0] == '0') VORN_ASSERT_EQ(text[1], '.');
    if (text.find('.') != std::string::npos) VORN_ASSERT(text.back() != '0');

    // strtod, not from_chars: libc++ 16 reads no floating point with it.
    // Nothing here changes the C locale, so the point is '.'.
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    VORN_ASSERT(end == text.c_str() + text.size());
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
  for (const Case& c : cases) VORN_ASSERT_EQ(decode_output(hex(c.in)), hex(c.out));
}

}  // namespace report_text
