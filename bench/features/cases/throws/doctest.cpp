/*
 * Calls parse() below, inside and above its range to check exception type, message and absence,
 * with passing and failing cases.
 */
#include <doctest/doctest.h>

#include <stdexcept>

int parse(int v);  // throws std::invalid_argument("negative side") below 0, out_of_range above 99

TEST_CASE("type_ok") { REQUIRE_THROWS_AS(parse(-1), std::invalid_argument); }
// Passes because invalid_argument derives from logic_error.
TEST_CASE("type_derived") { REQUIRE_THROWS_AS(parse(-1), std::logic_error); }
// 100 raises out_of_range, a sibling of invalid_argument, so the types do not match.
TEST_CASE("type_wrong") { REQUIRE_THROWS_AS(parse(100), std::invalid_argument); }
// 1 is in range, so nothing is thrown.
TEST_CASE("type_none") { REQUIRE_THROWS_AS(parse(1), std::invalid_argument); }
TEST_CASE("with_ok") { REQUIRE_THROWS_WITH(parse(-1), doctest::Contains("negative")); }
TEST_CASE("with_wrong") { REQUIRE_THROWS_WITH(parse(-1), doctest::Contains("overflow")); }
TEST_CASE("nothrow_ok") { REQUIRE_NOTHROW(parse(1)); }
TEST_CASE("nothrow_fail") { REQUIRE_NOTHROW(parse(-1)); }

int parse(int v) {
  if (v < 0) throw std::invalid_argument("negative side");
  if (v > 99) throw std::out_of_range("index 7 past the end");
  return v;
}
