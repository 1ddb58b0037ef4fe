// Catch2's run-time skip macro, if this version has one.
#include <catch2/catch.hpp>

#include "../common/probe_log.hpp"

int gpu_count();

TEST_CASE("skipper") {
  probe_log("before skip");
  if (gpu_count() < 2) SKIP("needs " << 2 << " GPUs");
  probe_log("after skip");
}

int gpu_count() { return 0; }
