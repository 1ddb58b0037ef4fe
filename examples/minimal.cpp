// One file, built without CMake:
//   g++ -std=c++20 minimal.cpp $(pkg-config --cflags --libs vorn) -o minimal
#include <vorn/test.hpp>

namespace minimal {

VORN_TEST(one_plus_one) { VORN_ASSERT_EQ(1 + 1, 2); }

}  // namespace minimal
