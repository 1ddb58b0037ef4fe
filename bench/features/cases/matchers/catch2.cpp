/*
 * Searches "hello world" for two substrings: "world" is found, "moon" is not and fails.
 */
#include <catch2/catch.hpp>

#include <string>

std::string greeting();

TEST_CASE("contains") { REQUIRE_THAT(greeting(), Catch::Matchers::Contains("world")); }
TEST_CASE("lacks") { REQUIRE_THAT(greeting(), Catch::Matchers::Contains("moon")); }

std::string greeting() { return "hello world"; }
