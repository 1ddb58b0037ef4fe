#include <vorn/test.hpp>

namespace cases::first {

VORN_TEST(own_test) {}

}  // namespace cases::first
