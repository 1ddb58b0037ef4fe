/*
 * Compares unequal standard-library values with ASSERT_EQ, so each failure has to print both
 * operands.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

TEST(probe, opt) {
  const std::optional<int> left(42), right(43);
  ASSERT_EQ(left, right);
}
TEST(probe, vec) {
  const std::vector<int> left{1, 2, 3}, right{1, 2, 4};
  ASSERT_EQ(left, right);
}
TEST(probe, map) {
  const std::map<std::string, int> left{{"k1", 7}}, right{{"k1", 8}};
  ASSERT_EQ(left, right);
}
// A string is compared with an int: the active alternatives differ, so the variants are unequal.
TEST(probe, var) {
  const std::variant<int, std::string> left(std::string("vx")), right(5);
  ASSERT_EQ(left, right);
}
TEST(probe, tup) {
  const std::tuple<int, std::string> left(1, "tx"), right(1, "ty");
  ASSERT_EQ(left, right);
}
