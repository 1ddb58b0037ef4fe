#include <vorn/test.hpp>

namespace cases::second {

VORN_TEST(own_test) {}

}  // namespace cases::second
