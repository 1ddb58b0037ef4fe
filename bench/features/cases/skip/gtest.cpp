/*
 * Skips at run time: GTEST_SKIP returns from the body, leaving "after skip" unlogged.
 */
#include <gtest/gtest.h>

#include "../common/probe_log.hpp"

int gpu_count();

TEST(probe, skipper) {
  probe_log("before skip");
  if (gpu_count() < 2) GTEST_SKIP() << "needs " << 2 << " GPUs";
  probe_log("after skip");
}

int gpu_count() { return 0; }
