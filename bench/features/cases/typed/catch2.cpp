#include <catch2/catch.hpp>

TEMPLATE_TEST_CASE("fits", "", int, short, long) {
  REQUIRE(sizeof(TestType) <= 4);  // fails for long only
}
