/*
 * Declares both tests as expected failures, though only the first comparison, 1 against 2, fails.
 */
#include <vorn/test.hpp>

namespace probe {

int value(int v);

VORN_TEST(known_bug, vorn::expect_failure) { VORN_ASSERT_EQ(value(1), 2); }
VORN_TEST(fixed_bug, vorn::expect_failure) { VORN_ASSERT_EQ(value(2), 2); }

int value(int v) { return v; }

}  // namespace probe
