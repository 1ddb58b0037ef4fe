#include <vorn/test.hpp>

namespace probe {

VORN_TEST_TYPES(fits, (int, short, long)) {
  VORN_ASSERT(sizeof(TestType) <= 4);  // fails for long only
}

}  // namespace probe
