// The cart's tests written for GoogleTest, unchanged but for the target they
// link: "@vorn//:gtest_main" where GoogleTest's own `gtest_main` stood.
// Under `bazel test` each shard runs its share of them, and each shard's
// test.xml is the runner's own JUnit report.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "shop.hpp"

namespace {

TEST(CartTest, EmptyCostsNothing) { EXPECT_EQ(shop::Cart().subtotal_cents(), 0); }

TEST(CartTest, RefusesANegativePrice) {
  EXPECT_THROW(shop::Cart().add({"refund", -5, 1}), std::invalid_argument);
}

class FilledCart : public testing::Test {
 protected:
  void SetUp() override {
    cart_.add({"book", 1250, 2});
    cart_.add({"pen", 199, 1});
  }
  shop::Cart cart_;
};

TEST_F(FilledCart, CountsQuantities) { EXPECT_EQ(cart_.subtotal_cents(), 2699); }

TEST_F(FilledCart, HasOneLinePerItem) { EXPECT_EQ(cart_.lines(), 2u); }

TEST_F(FilledCart, DiscountRoundsDown) {
  ASSERT_EQ(cart_.subtotal_cents(), 2699);
  EXPECT_EQ(cart_.total_cents(10), 2429);
}

#ifdef SHOP_SHOW_A_FAILURE
TEST_F(FilledCart, DiscountIsTakenTwice) { EXPECT_EQ(cart_.total_cents(10), 2699 - 2 * 270); }
#endif

// One test per discount.
class Discount : public testing::TestWithParam<int> {};

TEST_P(Discount, NeverRaisesThePrice) {
  shop::Cart cart;
  cart.add({"mug", 800, 3});
  EXPECT_LE(cart.total_cents(GetParam()), cart.subtotal_cents());
}

INSTANTIATE_TEST_SUITE_P(Percent, Discount, testing::Values(0, 10, 50, 100));

// One test per way of holding the quantities.
template <class T>
class Quantities : public testing::Test {};

using QuantityTypes = testing::Types<int, std::int64_t, std::vector<int>>;
TYPED_TEST_SUITE(Quantities, QuantityTypes);

TYPED_TEST(Quantities, AddUp) {
  TypeParam counts{};
  shop::Cart cart;
  if constexpr (std::is_integral_v<TypeParam>) {
    counts = 3;
    cart.add({"pen", 199, static_cast<int>(counts)});
  } else {
    counts = {1, 2};
    for (const int n : counts) cart.add({"pen", 199, n});
  }
  EXPECT_EQ(cart.subtotal_cents(), 3 * 199);
}

}  // namespace
