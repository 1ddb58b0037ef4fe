/*
 * A single arithmetic test that passes, in a namespace of its own.
 */
#include <vorn/test.hpp>

namespace cases::shared {

VORN_TEST(kept_in_a_library) { VORN_ASSERT_EQ(6 * 7, 42); }

}  // namespace cases::shared
