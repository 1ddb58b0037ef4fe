/*
 * Compares unequal standard-library values, so that each failing assertion has two operands of
 * that type to show.
 */
#include <vorn/test.hpp>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

namespace probe {

VORN_TEST(opt) {
  const std::optional<int> left(42), right(43);
  VORN_ASSERT_EQ(left, right);
}
VORN_TEST(vec) {
  const std::vector<int> left{1, 2, 3}, right{1, 2, 4};
  VORN_ASSERT_EQ(left, right);
}
VORN_TEST(map) {
  const std::map<std::string, int> left{{"k1", 7}}, right{{"k1", 8}};
  VORN_ASSERT_EQ(left, right);
}
// The active alternatives differ, string against int, so the variants are unequal whatever they
// hold.
VORN_TEST(var) {
  const std::variant<int, std::string> left(std::string("vx")), right(5);
  VORN_ASSERT_EQ(left, right);
}
VORN_TEST(tup) {
  const std::tuple<int, std::string> left(1, "tx"), right(1, "ty");
  VORN_ASSERT_EQ(left, right);
}

}  // namespace probe
