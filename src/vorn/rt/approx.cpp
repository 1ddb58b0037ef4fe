// Approximate comparisons of numbers: distances and messages.
#include "vorn/rt/approx.hpp"

#include <bit>
#include <string>
#include <string_view>

#include "vorn/rt/assert_message.hpp"

namespace vorn::detail {
namespace {

// The bits of `x` as an integer that orders like the values: negative values
// below positive ones, -0 and +0 both 0.
template <class Int, class Bits, class F>
Int ordered(F x) {
  const Bits bits = std::bit_cast<Bits>(x);
  constexpr Bits sign = Bits{1} << (sizeof(Bits) * 8 - 1);
  const Int magnitude = static_cast<Int>(bits & ~sign);
  return (bits & sign) != 0 ? -magnitude : magnitude;
}

// |a - b| for two ordered values, which differ by less than 2^64.
std::uint64_t apart(std::int64_t a, std::int64_t b) {
  const auto ua = static_cast<std::uint64_t>(a);
  const auto ub = static_cast<std::uint64_t>(b);
  return a >= b ? ua - ub : ub - ua;
}

std::string head(std::string_view word, std::string_view condition, rt::TextRef message) {
  std::string text(word);
  text += " `";
  text += condition;
  text += "` failed";
  if (!message.empty()) {
    text += ": ";
    text += rt::view(message);
  }
  return text;
}

void fail(bool fatal, const std::string& message, vorn::detail::SourceSite where) {
  if (fatal) rt::raise_failure(message, where);
  fail_check(message, where);
}

}  // namespace

std::uint64_t ulp_distance(float a, float b) {
  return apart(ordered<std::int32_t, std::uint32_t>(a), ordered<std::int32_t, std::uint32_t>(b));
}

std::uint64_t ulp_distance(double a, double b) {
  return apart(ordered<std::int64_t, std::uint64_t>(a), ordered<std::int64_t, std::uint64_t>(b));
}

// All exponent bits set and a fraction other than 0 (which is an infinity):
// bits, which no floating-point setting of the build changes.
bool is_nan(float v) { return (std::bit_cast<std::uint32_t>(v) & 0x7fffffffu) > 0x7f800000u; }

bool is_nan(double v) {
  return (std::bit_cast<std::uint64_t>(v) & 0x7fffffffffffffffu) > 0x7ff0000000000000u;
}

// A NaN converts to a NaN, every other value to a number or an infinity.
bool is_nan(long double v) { return is_nan(static_cast<double>(v)); }

void fail_near(bool fatal, rt::TextRef left, rt::TextRef right, rt::TextRef diff,
               rt::TextRef tolerance, rt::TextRef message, vorn::detail::SourceSite where) {
  std::string text = head(fatal ? "assertion" : "check", "|left - right| <= tolerance", message);
  text += "\n      left: ";
  text += rt::view(left);
  text += "\n     right: ";
  text += rt::view(right);
  text += "\n      diff: ";
  text += rt::view(diff);
  text += "\n tolerance: ";
  text += rt::view(tolerance);
  fail(fatal, text, where);
}

void fail_ulps(bool fatal, rt::TextRef left, rt::TextRef right, std::uint64_t distance, bool nan,
               rt::TextRef message, vorn::detail::SourceSite where) {
  std::string text = head(fatal ? "assertion" : "check", "ulps(left, right) <= 4", message);
  text += "\n  left: ";
  text += rt::view(left);
  text += "\n right: ";
  text += rt::view(right);
  text += "\n  ulps: ";
  text += nan ? std::string("nan") : std::to_string(distance);
  fail(fatal, text, where);
}

}  // namespace vorn::detail
