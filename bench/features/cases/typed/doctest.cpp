#include <doctest/doctest.h>

TEST_CASE_TEMPLATE("fits", TestType, int, short, long) {
  REQUIRE(sizeof(TestType) <= 4);  // fails for long only
}
