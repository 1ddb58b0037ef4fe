/*
 * Fails on 12 < 10 with the message attached to the assertion.
 */
#include <doctest/doctest.h>

int elapsed();

TEST_CASE("where") {
  const int step = 3;
  REQUIRE_MESSAGE(elapsed() < 10, "step " << step << " of " << 8);  // probe: failure line
}

int elapsed() { return 12; }
