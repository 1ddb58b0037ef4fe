/*
 * Repeats one size check for int, short and long through an empty fixture.
 */
#include <gtest/gtest.h>

template <class T>
struct Fits : testing::Test {};

using Types = testing::Types<int, short, long>;
TYPED_TEST_SUITE(Fits, Types);

TYPED_TEST(Fits, fits) {
  ASSERT_TRUE(sizeof(TypeParam) <= 4);  // fails for long only
}
