/*
 * Inverts two outcomes: value(1) fails as declared, value(2) passes and is therefore reported as a
 * failure.
 */
#include <catch2/catch.hpp>

int value(int v);

TEST_CASE("known_bug", "[!shouldfail]") { REQUIRE(value(1) == 2); }
TEST_CASE("fixed_bug", "[!shouldfail]") { REQUIRE(value(2) == 2); }

int value(int v) { return v; }
