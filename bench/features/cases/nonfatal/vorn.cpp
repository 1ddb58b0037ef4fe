/*
 * Checks 111 against 2, then 222 against 3, with a log line after each.
 */
#include <vorn/test.hpp>

#include "../common/probe_log.hpp"

namespace probe {

int value(int v);

VORN_TEST(soft) {
  VORN_CHECK_EQ(value(1), 2);
  probe_log("after first");
  VORN_CHECK_EQ(value(2), 3);
  probe_log("end");
}

int value(int v) { return v * 111; }

}  // namespace probe
