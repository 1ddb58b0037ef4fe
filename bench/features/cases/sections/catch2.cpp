/*
 * Runs the body once per section, so "setup" is logged twice.
 */
#include <catch2/catch.hpp>

#include "../common/probe_log.hpp"

TEST_CASE("shared") {
  probe_log("setup");
  SECTION("one") {
    probe_log("leaf one");
    CHECK(1 == 2);
  }
  SECTION("two") { probe_log("leaf two"); }
}
