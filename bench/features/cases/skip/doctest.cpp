// doctest skips through a decorator, evaluated when the test is registered
// (before main), not from the body; it takes no reason.
#include <doctest/doctest.h>

#include "../common/probe_log.hpp"

int gpu_count();

TEST_CASE("skipper" * doctest::skip(gpu_count() < 2)) {
  probe_log("before skip");
  probe_log("after skip");
}

int gpu_count() { return 0; }
