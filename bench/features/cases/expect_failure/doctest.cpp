/*
 * Inverts both outcomes through should_fail: known_bug passes by failing, fixed_bug fails by
 * passing.
 */
#include <doctest/doctest.h>

int value(int v);

TEST_CASE("known_bug" * doctest::should_fail()) { REQUIRE(value(1) == 2); }
TEST_CASE("fixed_bug" * doctest::should_fail()) { REQUIRE(value(2) == 2); }

int value(int v) { return v; }
