/*
 * Compares unequal vendor amounts, bare and inside a vector, so that both failure reports go
 * through the StringMaker specialisation instead of the vendor's operator<<.
 */
#include <catch2/catch.hpp>

#include <string>
#include <vector>

#include "../common/vendor_money.hpp"

namespace Catch {
template <>
struct StringMaker<vendor::Money> {
  static std::string convert(const vendor::Money& m) { return std::to_string(m.cents) + " " + m.currency; }
};
}  // namespace Catch

TEST_CASE("money") {
  const vendor::Money left{1250, "EUR"}, right{1300, "EUR"};
  REQUIRE(left == right);
}
TEST_CASE("in_vector") {
  const std::vector<vendor::Money> left{{1250, "EUR"}}, right{{1300, "EUR"}};
  REQUIRE(left == right);
}
