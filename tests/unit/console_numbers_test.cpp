// The number forms of the bench text.
#include <string>

#include "vorn/runner/console.hpp"
#include "vorn/test.hpp"

namespace console::numbers {

// Only the last three groups are split off, so digits beyond the billions stay together:
// 1234567890123 starts with "1234", not "1,234". Inner groups keep their zeros, as in
// "1,000,000.05".
VORN_TEST(grouped_nanoseconds_writes_groups_of_three_after_the_first) {
  struct Case {
    double ns;
    const char* text;
  };
  const Case cases[] = {
      {0, "0.00"},
      {5.5, "5.50"},
      {999.994, "999.99"},
      {1000, "1,000.00"},
      {1000.5, "1,000.50"},
      {12345.678, "12,345.68"},
      {1234567.891, "1,234,567.89"},
      {1000000.05, "1,000,000.05"},
      {1e9, "1,000,000,000.00"},
      {1234567890123.0, "1234,567,890,123.00"},
  };
  for (const Case& c : cases)
    VORN_ASSERT_EQ(vorn::runner::grouped_nanoseconds(c.ns), std::string(c.text));
}

// The median fills a column of 14 characters, and the figure in brackets is the maximum minus the
// minimum: 3000.5 - 1000 gives 2,000.50. Without a rate the MB/s part is left out.
VORN_TEST(bench_text_right_aligns_the_median_and_adds_a_known_rate) {
  using vorn::runner::bench_text;
  VORN_ASSERT_EQ(bench_text({}), std::string("          0.00 ns/iter (+/- 0.00)"));
  VORN_ASSERT_EQ(bench_text({.median_ns = 1234567.891, .min_ns = 1000, .max_ns = 3000.5}),
                 std::string("  1,234,567.89 ns/iter (+/- 2,000.50)"));
  VORN_ASSERT_EQ(bench_text({.median_ns = 250, .min_ns = 200, .max_ns = 300, .mb_per_s = 4000}),
                 std::string("        250.00 ns/iter (+/- 100.00) = 4000 MB/s"));
  // A median wider than the column is not cut.
  VORN_ASSERT_EQ(bench_text({.median_ns = 1234567890123.0}),
                 std::string("1234,567,890,123.00 ns/iter (+/- 0.00)"));
}

}  // namespace console::numbers
