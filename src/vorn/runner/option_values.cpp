// The number rule and the time-limit form of option values and variables.
#include "vorn/runner/option_values.hpp"

#include <algorithm>
#include <limits>

namespace vorn::runner {

namespace {

// Milliseconds as a duration, saturating where the count of nanoseconds
// would not fit.
Duration from_millis(std::uint64_t ms) {
  // The division rounds down, so max_ms milliseconds still fit once turned into nanoseconds. With
  // a signed 64-bit nanosecond count the bound is 9223372036854, which also keeps the cast to
  // int64_t below from changing the value.
  constexpr auto max_ms = static_cast<std::uint64_t>(Duration::max().count() / 1'000'000);
  if (ms > max_ms) return Duration::max();
  return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

}  // namespace

std::variant<std::uint64_t, std::string> parse_number(std::string_view text) {
  if (text.empty()) return std::string("cannot parse integer from empty string");
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  // Checking every character first lets the loop below subtract '0' without a test of its own. A
  // lone "+", a "-" or a space is refused here, while leading zeros pass: "007" gives 7.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                     [](char c) { return c >= '0' && c <= '9'; }))
    return std::string("invalid digit found in string");
  std::uint64_t value = 0;
  for (char c : digits) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying, since unsigned arithmetic would wrap silently. At
    // value 1844674407370955161 a next digit of 5 is accepted and gives the 64-bit maximum, while
    // 6 lowers the bound to 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
      return std::string("number too large to fit in target type");
    value = value * 10 + d;
  }
  return value;
}

std::variant<TimeLimits, std::string> parse_time_limits(std::string_view variable,
                                                        std::string_view value) {
  // Only the first comma splits, so "1,2,3" yields "1" and "2,3", and the second part is then
  // refused as a number.
  const std::size_t comma = value.find(',');
  if (comma == std::string_view::npos)
    return "Duration variable " + std::string(variable) +
           " expected to have 2 numbers separated by comma, but got " + std::string(value);
  std::uint64_t ms[2];
  const std::string_view parts[2] = {value.substr(0, comma), value.substr(comma + 1)};
  for (int i = 0; i < 2; ++i) {
    auto n = parse_number(parts[i]);
    if (!std::holds_alternative<std::uint64_t>(n))
      return "Duration value in variable " + std::string(variable) +
             " is expected to be a number, but got " + std::string(parts[i]);
    ms[i] = std::get<std::uint64_t>(n);
  }
  // Compares the numbers as given, before from_millis can saturate both to the same duration.
  if (ms[0] > ms[1])
    return std::string("Test execution warn time should be less or equal to the critical time");
  return TimeLimits{from_millis(ms[0]), from_millis(ms[1])};
}

}  // namespace vorn::runner
