/*
 * Enters one subcase per pass, so "setup" is logged before each leaf.
 */
#include <doctest/doctest.h>

#include "../common/probe_log.hpp"

TEST_CASE("shared") {
  probe_log("setup");
  SUBCASE("one") {
    probe_log("leaf one");
    CHECK(1 == 2);
  }
  SUBCASE("two") { probe_log("leaf two"); }
}
