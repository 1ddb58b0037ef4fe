// The number and text forms shared by the reports.
#include "vorn/runner/report_text.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include "vorn/rt/text.hpp"

namespace vorn::runner {

namespace {

double duration_seconds(std::chrono::nanoseconds d) {
  const std::int64_t ns = d.count() < 0 ? 0 : d.count();
  const std::int64_t whole = ns / 1'000'000'000;
  const std::int64_t nanos = ns % 1'000'000'000;
  return static_cast<double>(whole) + static_cast<double>(nanos) / 1e9;
}

}  // namespace

// The shortest round-trip digits of a finite positive double, in positional
// notation.
void append_decimal(std::string& out, double value) {
  if (!std::isfinite(value) || !(value > 0)) {
    // Zero, and values no time or measurement can take: never a sign, never
    // a word that is not a JSON number.
    out.push_back('0');
    return;
  }
  // Scientific form "d[.ddd]e[+-]xx" has the digits in one place and the
  // exponent apart; re-place the point from there.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  (void)ec;  // 64 bytes hold every shortest scientific form
  const std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  const std::size_t e = sci.find('e');
  char digits[24];
  std::size_t n = 0;
  for (std::size_t i = 0; i < e; ++i)
    if (sci[i] != '.') digits[n++] = sci[i];
  int exponent = 0;
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  // Shortest digits never end in zero, except the lone digit of a power of
  // ten, which the integer part then pads.
  while (n > 1 && digits[n - 1] == '0') --n;
  const std::string_view d(digits, n);
  if (exponent >= 0) {
    const std::size_t int_digits = static_cast<std::size_t>(exponent) + 1;
    if (n <= int_digits) {
      out.append(d);
      out.append(int_digits - n, '0');
    } else {
      out.append(d.substr(0, int_digits));
      out.push_back('.');
      out.append(d.substr(int_digits));
    }
  } else {
    out.append("0.");
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(d);
  }
}

std::string format_decimal(double value) {
  std::string out;
  append_decimal(out, value);
  return out;
}

void append_seconds(std::string& out, std::chrono::nanoseconds d) {
  append_decimal(out, duration_seconds(d));
}

std::string format_seconds(std::chrono::nanoseconds d) {
  std::string out;
  append_seconds(out, d);
  return out;
}

std::string fixed_decimals(double value, int decimals, std::size_t width) {
  char buffer[400];  // the largest double in full, and its decimals
  const std::to_chars_result r =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  std::string text(buffer, r.ec == std::errc() ? r.ptr : buffer);
  if (text.size() < width && !text.empty()) {
    // Zeros after the sign, as printf's "0" flag puts them; none for "inf" or "nan".
    const std::size_t digits = text[0] == '-' ? 1 : 0;
    if (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
      text.insert(digits, width - text.size(), '0');
    else
      text.insert(0, width - text.size(), ' ');
  }
  return text;
}

void append_uint(std::string& out, std::uint64_t value) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;  // 24 bytes hold every 64-bit value
  out.append(buf, end);
}

std::string decode_output(std::string_view bytes) {
  rt::IllFormedSubpart bad = rt::find_ill_formed_utf8(bytes);
  if (bad.length == 0) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 2 * bad.length);
  std::size_t pos = 0;
  while (true) {
    out.append(bytes.substr(pos, bad.position - pos));
    if (bad.length == 0) break;
    out.append(rt::kReplacementCharacter);
    pos = bad.position + bad.length;
    bad = rt::find_ill_formed_utf8(bytes, pos);
  }
  return out;
}

}  // namespace vorn::runner
