// Tests written with the runner's macros. The runner gives each one a thread
// of its own and captures what it prints.
#include <vorn/test.hpp>

#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace shapes {

struct Rect {
  int width;
  int height;
  int area() const { return width * height; }
};

inline int checked_side(int side) {
  if (side < 0) vorn::fail("negative side");
  return side;
}

namespace tests {

VORN_TEST(area_of_a_rectangle) {
  const Rect wide{3, 4};
  const Rect flat{0, 9};
  VORN_ASSERT_EQ(wide.area(), 12);
  VORN_ASSERT_EQ(flat.area(), 0);
  VORN_ASSERT_LT(flat.area(), wide.area(), "{} is flat, {} is not", "flat", "wide");
}

VORN_TEST(sides_are_checked) {
  VORN_ASSERT(checked_side(5) == 5);
}

// A test may also return a status: anything but 0 fails it.
VORN_TEST(returns_a_status) {
  vorn::println("shown only when the test fails (or with --show-output)");
  const Rect square{2, 2};
  return square.area() == 4 ? 0 : 1;
}

// Passes only when the body fails with a message containing the text.
VORN_TEST(negative_side_is_refused, vorn::expect_failure("negative side")) {
  checked_side(-1);
}

// Checks report every failure and let the body go on; a context adds its
// text to every failure in its block; exceptions and floating-point values
// have assertions and checks of their own.
VORN_TEST(checks_exceptions_and_floats) {
  for (int side = 0; side < 3; ++side) {
    VORN_CONTEXT("side {}", side);
    VORN_CHECK_EQ((Rect{side, side}.area()), side * side);
  }
  VORN_CHECK_THROWS(std::vector<int>().at(1), std::out_of_range);
  VORN_ASSERT_THROWS_WITH(throw std::invalid_argument("bad width"), "width");
  VORN_ASSERT_NEAR((Rect{1, 3}.area() / 3.0), 1.0, 1e-12);
  VORN_CHECK_FLOAT_EQ(0.1 + 0.2, 0.3);
}

// Skips itself while it runs: reported as ignored, and by ctest as skipped.
VORN_TEST(needs_a_display) {
  VORN_SKIP("no display in {}", "this example");
}

VORN_TEST(needs_a_gpu, vorn::ignore("no GPU on this machine")) {
  VORN_ASSERT(false, "never runs unless ignored tests are asked for");
}

VORN_TEST(many_rectangles, vorn::integration) {
  std::vector<int> areas;
  for (int i = 1; i <= 100; ++i) areas.push_back(Rect{i, 1}.area());
  VORN_ASSERT_EQ(std::accumulate(areas.begin(), areas.end(), 0), 5050);
  // Checked arithmetic fails the test instead of wrapping.
  const std::uint32_t total = VORN_CHECKED_MUL(std::uint32_t{5050}, std::uint32_t{2});
  VORN_ASSERT_GE(total, 10000u);
}

// A fixture: made afresh before each of its tests, destroyed after.
struct Board {
  std::vector<Rect> rects{{1, 2}, {3, 4}};
};

VORN_TEST_F(Board, holds_two_rectangles) {
  VORN_ASSERT_EQ(rects.size(), 2u);
}

// One test per row: areas::0 and areas::flat.
VORN_TEST_TABLE(areas, (int width, int height, int expected),
                (2, 3, 6),
                (flat)(0, 5, 0)) {
  VORN_ASSERT_EQ((Rect{width, height}.area()), expected);
}

// One test per type: sums_are_exact::int and sums_are_exact::long.
VORN_TEST_TYPES(sums_are_exact, (int, long)) {
  VORN_ASSERT_EQ(TestType{2} + TestType{3}, TestType{5});
}

// Measured with --bench; run once, as a test, otherwise.
VORN_BENCH(area_many) {
  bencher.bytes(1000 * sizeof(Rect));  // reported as MB/s
  bencher.iter([] {
    int sum = 0;
    for (int i = 0; i < 1000; ++i) sum += Rect{i, 2}.area();
    return sum;
  });
}

}  // namespace tests
}  // namespace shapes
