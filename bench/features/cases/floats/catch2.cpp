/*
 * Compares doubles by absolute margin, exact equality and ULP distance, with operands chosen to
 * fall inside or outside the limit.
 */
#include <catch2/catch.hpp>

#include <cmath>
#include <limits>

double ulps_above(double x, int n);  // n representable doubles above x

using Catch::Matchers::WithinAbs;
using Catch::Matchers::WithinULP;

TEST_CASE("near_ok") { REQUIRE_THAT(1.0, WithinAbs(1.0 + 1e-12, 1e-9)); }
TEST_CASE("near_fail") { REQUIRE_THAT(1.0, WithinAbs(1.1, 1e-3)); }
TEST_CASE("near_large_fail") { REQUIRE_THAT(1000.0, WithinAbs(1000.001, 1e-6)); }
// Every ordered comparison with NaN is false, so even a margin of 1.0 cannot match.
TEST_CASE("near_nan_fail") {
  REQUIRE_THAT(std::numeric_limits<double>::quiet_NaN(), WithinAbs(std::numeric_limits<double>::quiet_NaN(), 1.0));
}
TEST_CASE("exact_fail") { REQUIRE(1.0 == 1.0 + 1e-12); }
TEST_CASE("ulp_ok") { REQUIRE_THAT(1.0, WithinULP(ulps_above(1.0, 2), 4)); }
TEST_CASE("ulp_fail") { REQUIRE_THAT(1.0, WithinULP(ulps_above(1.0, 16), 4)); }

// For x above -1 the target 2x + 1 exceeds x, so each step moves up.
double ulps_above(double x, int n) {
  while (n-- > 0) x = std::nextafter(x, 2 * x + 1);
  return x;
}
