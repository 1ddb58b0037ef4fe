// doctest has no table or generator: the documented way is one subcase per
// row, made in a loop.
#include <doctest/doctest.h>

#include <string>
#include <utility>

#include "../common/probe_log.hpp"

bool same(int a, int b);

TEST_CASE("rows") {
  const std::pair<int, int> table[] = {{1, 1}, {7, 8}, {3, 3}};
  for (const auto& [a, b] : table) {
    SUBCASE(("row " + std::to_string(a)).c_str()) {
      probe_log("row " + std::to_string(a));
      REQUIRE(same(a, b));
    }
  }
}

bool same(int a, int b) { return a == b; }
