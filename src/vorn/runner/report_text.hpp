// The number and text forms that several reports share: times and
// measurements as plain decimals, counts, and captured output made into
// UTF-8 text.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::runner {

// Seconds in the shortest round-trip decimal form, never with an exponent:
// 0, 2, 1.5, 12.005, 0.00025, 0.000000001. A negative time is 0.
std::string format_seconds(std::chrono::nanoseconds d);
void append_seconds(std::string& out, std::chrono::nanoseconds d);

// The same digit form for a plain double (not scaled); 0 for anything that
// is not finite and positive.
std::string format_decimal(double value);
void append_decimal(std::string& out, double value);

// `value` with exactly `decimals` decimals, rounded to nearest ("0.012",
// "1.50"), and with at least `width` characters, zeros added in front
// ("005.50"). Always with a point, whatever locale a test may have set for
// the process.
std::string fixed_decimals(double value, int decimals, std::size_t width = 0);

// A count in decimal digits.
void append_uint(std::string& out, std::uint64_t value);

// Captured bytes as UTF-8 text, one U+FFFD per maximal ill-formed subpart;
// well-formed bytes come back unchanged.
std::string decode_output(std::string_view bytes);

}  // namespace vorn::runner
