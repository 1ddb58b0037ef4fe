// The NaN test of the approximate comparisons, which reads the bits and so
// holds in a file built with -ffast-math too (fixture_approx_messages_fast_math
// shows the comparisons there).
#include <cmath>
#include <initializer_list>
#include <limits>

#include "vorn/rt/approx.hpp"
#include "vorn/test.hpp"

namespace rt::approx {
namespace {

template <class F>
void check_nan_by_bits() {
  using limits = std::numeric_limits<F>;
  VORN_CHECK(vorn::detail::is_nan(limits::quiet_NaN()));
  VORN_CHECK(vorn::detail::is_nan(-limits::quiet_NaN()));
  VORN_CHECK(vorn::detail::is_nan(limits::signaling_NaN()));
  VORN_CHECK(vorn::detail::is_nan(static_cast<F>(std::nan("7"))));  // a payload
  for (const F number : {F(0), -F(0), F(1), -F(1), limits::max(), limits::lowest(), limits::min(),
                         limits::denorm_min(), limits::infinity(), -limits::infinity()})
    VORN_CHECK(!vorn::detail::is_nan(number), "{}", number);
}

VORN_TEST_TYPES(is_nan_reads_the_bits, (float, double, long double)) { check_nan_by_bits<TestType>(); }

}  // namespace
}  // namespace rt::approx
