/*
 * Checks 4100 against 4242 on a helper thread, which is joined before the test logs.
 */
#include <vorn/test.hpp>

#include <thread>

#include "../common/probe_log.hpp"

namespace probe {

int value(int v);

VORN_TEST(helper_thread) {
  std::thread worker([] { VORN_CHECK_EQ(value(41), 4242); });
  worker.join();
  probe_log("joined");
}

int value(int v) { return v * 100; }

}  // namespace probe
