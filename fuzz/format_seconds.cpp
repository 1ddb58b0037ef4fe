// Fuzz target: format_seconds and format_decimal.
//
// format_seconds(d) is the shortest decimal that reads back as exactly the
// double of the duration (whole seconds plus the nanosecond part / 1e9), in
// positional notation: no exponent, no sign, no trailing zero after a point.
// Checked against std::to_chars and by reading it back with strtod.
// format_decimal is checked the same way on arbitrary finite non-negative
// doubles.
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common.hpp"
#include "vorn/runner/report_text.hpp"

using namespace vorn::runner;

namespace {

// The shortest round-trip digits written positionally.
std::string reference_positional(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  std::size_t e = sci.find('e');
  std::string mant = sci.substr(0, e);
  int exp = std::atoi(sci.c_str() + e + 1);
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  // value = 0.digits * 10^(exp+1)
  int point = exp + 1;  // number of integer digits
  std::string out;
  if (point <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  if (out == "0.0") out = "0";  // zero
  return out;
}

void check_form(const std::string& s, double v, const std::string& where) {
  FUZZ_CHECK(!s.empty(), where);
  FUZZ_CHECK(s.find_first_not_of("0123456789.") == std::string::npos, where + "\ngot " + s);
  FUZZ_CHECK(s.find('.') == s.rfind('.'), where + "\ngot " + s);
  if (s.find('.') != std::string::npos) {
    FUZZ_CHECK(s.back() != '0' && s.back() != '.', where + "\ngot " + s);
    FUZZ_CHECK(s.front() != '.', where + "\ngot " + s);
  }
  FUZZ_CHECK(!(s.size() > 1 && s[0] == '0' && s[1] != '.'), where + "\ngot " + s);
  double back = std::strtod(s.c_str(), nullptr);
  FUZZ_CHECK(back == v, where + "\ngot " + s);
  std::string want = reference_positional(v);
  FUZZ_CHECK(s == want, where + "\ngot  " + s + "\nwant " + want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::uint64_t raw;
  std::memcpy(&raw, data, 8);
  {
    // A non-negative duration in nanoseconds.
    std::int64_t ns = static_cast<std::int64_t>(raw & 0x7FFFFFFFFFFFFFFFULL);
    if (size > 8 && data[8] % 4 != 0) ns %= 1'000'000'000'000LL;  // mostly small ones
    if (size > 8 && data[8] % 4 == 1) ns %= 10'000'000'000LL;
    std::chrono::nanoseconds d{ns};
    double want = static_cast<double>(ns / 1'000'000'000) +
                  static_cast<double>(ns % 1'000'000'000) / 1e9;
    std::string got = format_seconds(d);
    check_form(got, want, "duration " + std::to_string(ns) + " ns");
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, want, std::chars_format::fixed);
    FUZZ_CHECK(std::string(buf, r.ptr) == got, "duration " + std::to_string(ns) + " ns\ngot " + got);
  }
  {
    double v;
    std::memcpy(&v, data, 8);
    if (std::isfinite(v)) {
      v = std::fabs(v);
      std::string got = format_decimal(v);
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, v);
      check_form(got, v, "double " + std::string(buf, r.ptr));
    }
  }
  return 0;
}
