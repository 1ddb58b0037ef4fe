/*
 * Compares doubles by absolute margin, exact equality and closeness in representable steps,
 * reaching the last through ulps_above.
 */
#include <vorn/test.hpp>

#include <cmath>
#include <limits>

namespace probe {

double ulps_above(double x, int n);  // n representable doubles above x

VORN_TEST(near_ok) { VORN_ASSERT_NEAR(1.0, 1.0 + 1e-12, 1e-9); }
VORN_TEST(near_fail) { VORN_ASSERT_NEAR(1.0, 1.1, 1e-3); }
VORN_TEST(near_large_fail) { VORN_ASSERT_NEAR(1000.0, 1000.001, 1e-6); }
VORN_TEST(near_nan_fail) {
  VORN_ASSERT_NEAR(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), 1.0);
}
VORN_TEST(exact_fail) { VORN_ASSERT_EQ(1.0, 1.0 + 1e-12); }
// Both ULP tests use the same macro without a tolerance argument; only the distance changes, 2
// steps here and 16 below.
VORN_TEST(ulp_ok) { VORN_ASSERT_FLOAT_EQ(1.0, ulps_above(1.0, 2)); }
VORN_TEST(ulp_fail) { VORN_ASSERT_FLOAT_EQ(1.0, ulps_above(1.0, 16)); }

double ulps_above(double x, int n) {
  while (n-- > 0) x = std::nextafter(x, 2 * x + 1);
  return x;
}

}  // namespace probe
