/*
 * Checks 4100 against 4242 on a helper thread, joined before the test logs.
 */
#include <catch2/catch.hpp>

#include <thread>

#include "../common/probe_log.hpp"

int value(int v);

TEST_CASE("helper_thread") {
  std::thread worker([] { CHECK(value(41) == 4242); });
  worker.join();
  probe_log("joined");
}

int value(int v) { return v * 100; }
