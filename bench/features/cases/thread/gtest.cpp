/*
 * Fails 4100 against 4242 on a helper thread, joined before the test logs.
 */
#include <gtest/gtest.h>

#include <thread>

#include "../common/probe_log.hpp"

int value(int v);

TEST(probe, helper_thread) {
  std::thread worker([] { EXPECT_EQ(value(41), 4242); });
  worker.join();
  probe_log("joined");
}

int value(int v) { return v * 100; }
