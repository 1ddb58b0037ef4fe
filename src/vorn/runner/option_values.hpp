// How the values of options and environment variables are read: the number
// rule every count and seed follows, and the "{warn},{critical}" time limits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "vorn/runner/run_options.hpp"

namespace vorn::runner {

// An optional "+" and one or more decimal digits, as an unsigned 64-bit
// value; otherwise the reason of the refusal ("invalid digit found in
// string", ...).
std::variant<std::uint64_t, std::string> parse_number(std::string_view text);

// The value of the time-limit variable `variable`: two numbers of
// milliseconds separated by a comma, the first not above the second;
// otherwise the message of the refusal. Milliseconds beyond what a duration
// holds saturate.
std::variant<TimeLimits, std::string> parse_time_limits(std::string_view variable,
                                                        std::string_view value);

}  // namespace vorn::runner
