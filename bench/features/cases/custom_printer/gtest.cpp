#include <gtest/gtest.h>

#include <vector>

#include "../common/vendor_money.hpp"

// GoogleTest finds PrintTo by argument-dependent lookup, so it goes into the
// vendor's namespace (the vendor's header stays as it is).
namespace vendor {
void PrintTo(const Money& m, std::ostream* os) { *os << m.cents << " " << m.currency; }
}  // namespace vendor

TEST(probe, money) {
  const vendor::Money left{1250, "EUR"}, right{1300, "EUR"};
  ASSERT_EQ(left, right);
}
TEST(probe, in_vector) {
  const std::vector<vendor::Money> left{{1250, "EUR"}}, right{{1300, "EUR"}};
  ASSERT_EQ(left, right);
}
