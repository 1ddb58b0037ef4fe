// The cart's tests. Under `bazel test` each shard runs its share of them,
// and each shard's test.xml is the runner's own JUnit report.
#include <vorn/test.hpp>

#include <stdexcept>

#include "shop.hpp"

namespace shop::tests {

Cart two_books_and_a_pen() {
  Cart cart;
  cart.add({"book", 1250, 2});
  cart.add({"pen", 199, 1});
  return cart;
}

VORN_TEST(empty_cart_costs_nothing) { VORN_ASSERT_EQ(Cart().subtotal_cents(), 0); }

VORN_TEST(subtotal_counts_quantities) {
  VORN_ASSERT_EQ(two_books_and_a_pen().subtotal_cents(), 2699);
}

VORN_TEST(each_item_is_one_line) { VORN_ASSERT_EQ(two_books_and_a_pen().lines(), 2u); }

VORN_TEST(no_discount_is_the_subtotal) {
  VORN_ASSERT_EQ(two_books_and_a_pen().total_cents(0), 2699);
}

VORN_TEST(discount_rounds_down_to_the_cent) {
  VORN_ASSERT_EQ(two_books_and_a_pen().total_cents(10), 2429);
}

VORN_TEST(full_discount_is_free) { VORN_ASSERT_EQ(two_books_and_a_pen().total_cents(100), 0); }

VORN_TEST(negative_price_is_refused, vorn::expect_failure("negative price")) {
  Cart().add({"refund", -5, 1});
}

VORN_TEST(zero_quantity_is_refused) {
  bool refused = false;
  try {
    Cart().add({"nothing", 100, 0});
  } catch (const std::invalid_argument&) {
    refused = true;
  }
  VORN_ASSERT(refused, "a line of zero items was accepted");
}

#ifdef SHOP_SHOW_A_FAILURE
VORN_TEST(discount_is_taken_twice) {
  VORN_ASSERT_EQ(two_books_and_a_pen().total_cents(10), 2699 - 2 * 270);
}
#endif

}  // namespace shop::tests

// A test outside any namespace: the JUnit report files it under the
// executable's name, "shop_test".
VORN_TEST(cart_survives_a_copy) {
  shop::Cart a;
  a.add({"mug", 800, 1});
  const shop::Cart b = a;
  VORN_ASSERT_EQ(b.subtotal_cents(), a.subtotal_cents());
}
