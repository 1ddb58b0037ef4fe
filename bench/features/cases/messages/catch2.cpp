/*
 * Fails on 12 < 10 while the scoped INFO message is active.
 */
#include <catch2/catch.hpp>

int elapsed();

TEST_CASE("where") {
  const int step = 3;
  INFO("step " << step << " of " << 8);
  REQUIRE(elapsed() < 10);  // probe: failure line
}

int elapsed() { return 12; }
