/*
 * Fails on 111 and 222, yet reaches "end" because EXPECT_EQ does not return.
 */
#include <gtest/gtest.h>

#include "../common/probe_log.hpp"

int value(int v);

TEST(probe, soft) {
  EXPECT_EQ(value(1), 2);
  probe_log("after first");
  EXPECT_EQ(value(2), 3);
  probe_log("end");
}

int value(int v) { return v * 111; }
