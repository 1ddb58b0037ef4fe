// doctest's one approximate comparison is Approx, whose epsilon is relative
// (scaled by the larger magnitude); it has no comparison in ULPs.
#include <doctest/doctest.h>

#include <cmath>
#include <limits>

using doctest::Approx;

TEST_CASE("near_ok") { REQUIRE(1.0 == Approx(1.0 + 1e-12).epsilon(1e-9)); }
TEST_CASE("near_fail") { REQUIRE(1.0 == Approx(1.1).epsilon(1e-3)); }
TEST_CASE("near_large_fail") { REQUIRE(1000.0 == Approx(1000.001).epsilon(1e-6)); }
TEST_CASE("near_nan_fail") {
  REQUIRE(std::numeric_limits<double>::quiet_NaN() == Approx(std::numeric_limits<double>::quiet_NaN()).epsilon(1.0));
}
TEST_CASE("exact_fail") { REQUIRE(1.0 == 1.0 + 1e-12); }
