/*
 * Compares doubles by absolute difference, exact equality and ULP distance, with operands on
 * either side of the limits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

double ulps_above(double x, int n);  // n representable doubles above x

TEST(probe, near_ok) { ASSERT_NEAR(1.0, 1.0 + 1e-12, 1e-9); }
TEST(probe, near_fail) { ASSERT_NEAR(1.0, 1.1, 1e-3); }
TEST(probe, near_large_fail) { ASSERT_NEAR(1000.0, 1000.001, 1e-6); }
TEST(probe, near_nan_fail) {
  ASSERT_NEAR(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), 1.0);
}
TEST(probe, exact_fail) { ASSERT_EQ(1.0, 1.0 + 1e-12); }
// ASSERT_DOUBLE_EQ accepts up to 4 ULPs, so 2 steps pass here and 16 fail below.
TEST(probe, ulp_ok) { ASSERT_DOUBLE_EQ(1.0, ulps_above(1.0, 2)); }
TEST(probe, ulp_fail) { ASSERT_DOUBLE_EQ(1.0, ulps_above(1.0, 16)); }

double ulps_above(double x, int n) {
  while (n-- > 0) x = std::nextafter(x, 2 * x + 1);
  return x;
}
