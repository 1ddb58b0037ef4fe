/*
 * Logs, then requests a run-time skip, because gpu_count() returns 0, below the required 2.
 */
#include <vorn/test.hpp>

#include "../common/probe_log.hpp"

namespace probe {

int gpu_count();

VORN_TEST(skipper) {
  probe_log("before skip");
  if (gpu_count() < 2) VORN_SKIP("needs {} GPUs", 2);
  probe_log("after skip");
}

int gpu_count() { return 0; }

}  // namespace probe
