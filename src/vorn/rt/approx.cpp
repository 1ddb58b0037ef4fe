// Approximate comparisons of numbers: distances and messages.
#include "vorn/rt/approx.hpp"

#include <bit>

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

std::string head(std::string_view word, std::string_view condition, std::string_view message) {
  std::string text(word);
  text += " `";
  text += condition;
  text += "` failed";
  if (!message.empty()) {
    text += ": ";
    text += message;
  }
  return text;
}

}  // namespace

std::uint64_t ulp_distance(float a, float b) {
  return apart(ordered<std::int32_t, std::uint32_t>(a), ordered<std::int32_t, std::uint32_t>(b));
}

std::uint64_t ulp_distance(double a, double b) {
  return apart(ordered<std::int64_t, std::uint64_t>(a), ordered<std::int64_t, std::uint64_t>(b));
}

std::string near_message(std::string_view word, const std::string& left, const std::string& right,
                         const std::string& diff, const std::string& tolerance,
                         std::string_view message) {
  std::string text = head(word, "|left - right| <= tolerance", message);
  text += "\n      left: ";
  text += left;
  text += "\n     right: ";
  text += right;
  text += "\n      diff: ";
  text += diff;
  text += "\n tolerance: ";
  text += tolerance;
  return text;
}

std::string ulp_message(std::string_view word, const std::string& left, const std::string& right,
                        std::uint64_t distance, bool nan, std::string_view message) {
  std::string text = head(word, "ulps(left, right) <= 4", message);
  text += "\n  left: ";
  text += left;
  text += "\n right: ";
  text += right;
  text += "\n  ulps: ";
  text += nan ? std::string("nan") : std::to_string(distance);
  return text;
}

}  // namespace vorn::detail
