/*
 * Runs the body once per generated row, logging a before same() rejects {7, 8}.
 */
#include <catch2/catch.hpp>

#include <tuple>

#include "../common/probe_log.hpp"

bool same(int a, int b);

TEST_CASE("rows") {
  int a, b;
  std::tie(a, b) = GENERATE(table<int, int>({{1, 1}, {7, 8}, {3, 3}}));
  probe_log("row " + std::to_string(a));
  REQUIRE(same(a, b));
}

bool same(int a, int b) { return a == b; }
