/*
 * Fails on 12 < 10 with the message streamed into the assertion.
 */
#include <gtest/gtest.h>

int elapsed();

TEST(probe, where) {
  const int step = 3;
  ASSERT_LT(elapsed(), 10) << "step " << step << " of " << 8;  // probe: failure line
}

int elapsed() { return 12; }
