#include <vorn/test.hpp>

namespace probe {

int elapsed();

VORN_TEST(where) {
  const int step = 3;
  VORN_ASSERT_LT(elapsed(), 10, "step {} of {}", step, 8);  // probe: failure line
}

int elapsed() { return 12; }

}  // namespace probe
