/*
 * Runs the body as a separate test per tuple, so (7, 8) fails without stopping the other rows.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "../common/probe_log.hpp"

bool same(int a, int b);

struct Table : testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(Table, rows) {
  const auto [a, b] = GetParam();
  probe_log("row " + std::to_string(a));
  ASSERT_TRUE(same(a, b));
}

// Supplies the rows; without an instantiation the TEST_P body would not run.
INSTANTIATE_TEST_SUITE_P(probe, Table,
                         testing::Values(std::make_tuple(1, 1), std::make_tuple(7, 8),
                                         std::make_tuple(3, 3)));

bool same(int a, int b) { return a == b; }
