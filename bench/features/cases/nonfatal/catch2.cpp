/*
 * Fails two CHECKs, 111 and 222, yet reaches "end" because CHECK continues.
 */
#include <catch2/catch.hpp>

#include "../common/probe_log.hpp"

int value(int v);

TEST_CASE("soft") {
  CHECK(value(1) == 2);
  probe_log("after first");
  CHECK(value(2) == 3);
  probe_log("end");
}

int value(int v) { return v * 111; }
