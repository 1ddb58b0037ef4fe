// The same with every printer of standard types switched on (off by default).
#define CATCH_CONFIG_ENABLE_ALL_STRINGMAKERS
#include <catch2/catch.hpp>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

// REQUIRE takes the comparison apart, so both optionals reach Catch2's printers when it fails.
TEST_CASE("opt") {
  const std::optional<int> left(42), right(43);
  REQUIRE(left == right);
}
// Only the last element differs, 3 against 4.
TEST_CASE("vec") {
  const std::vector<int> left{1, 2, 3}, right{1, 2, 4};
  REQUIRE(left == right);
}
TEST_CASE("map") {
  const std::map<std::string, int> left{{"k1", 7}}, right{{"k1", 8}};
  REQUIRE(left == right);
}
// The two sides hold different alternatives, so equality fails before any values are compared.
TEST_CASE("var") {
  const std::variant<int, std::string> left(std::string("vx")), right(5);
  REQUIRE(left == right);
}
TEST_CASE("tup") {
  const std::tuple<int, std::string> left(1, "tx"), right(1, "ty");
  REQUIRE(left == right);
}
