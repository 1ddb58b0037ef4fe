/*
 * Fails on two unequal vendor amounts, bare and inside a vector; the printer specialisation
 * renders the left one as "1250 EUR", the right as "1300 EUR".
 */
#include <vorn/test.hpp>

#include <vector>

#include "../common/vendor_money.hpp"

template <>
struct vorn::printer<vendor::Money> {
  std::string operator()(const vendor::Money& m) const { return vorn::format("{} {}", m.cents, m.currency); }
};

namespace probe {

VORN_TEST(money) {
  const vendor::Money left{1250, "EUR"}, right{1300, "EUR"};
  VORN_ASSERT_EQ(left, right);
}
VORN_TEST(in_vector) {
  const std::vector<vendor::Money> left{{1250, "EUR"}}, right{{1300, "EUR"}};
  VORN_ASSERT_EQ(left, right);
}

}  // namespace probe
