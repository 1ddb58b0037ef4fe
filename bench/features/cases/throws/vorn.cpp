/*
 * Calls parse() below, inside and above its range to exercise assertions on exception type,
 * message and absence.
 */
#include <vorn/test.hpp>

#include <stdexcept>

namespace probe {

int parse(int v);  // throws std::invalid_argument("negative side") below 0, out_of_range above 99

VORN_TEST(type_ok) { VORN_ASSERT_THROWS(parse(-1), std::invalid_argument); }
// The thrown invalid_argument derives from logic_error, so the named type is a base class.
VORN_TEST(type_derived) { VORN_ASSERT_THROWS(parse(-1), std::logic_error); }
// 100 raises out_of_range, which is a logic_error but not an invalid_argument.
VORN_TEST(type_wrong) { VORN_ASSERT_THROWS(parse(100), std::invalid_argument); }
VORN_TEST(type_none) { VORN_ASSERT_THROWS(parse(1), std::invalid_argument); }
VORN_TEST(with_ok) { VORN_ASSERT_THROWS_WITH(parse(-1), "negative"); }
// The message is "negative side", which does not contain "overflow".
VORN_TEST(with_wrong) { VORN_ASSERT_THROWS_WITH(parse(-1), "overflow"); }
VORN_TEST(nothrow_ok) { VORN_ASSERT_NO_THROW(parse(1)); }
VORN_TEST(nothrow_fail) { VORN_ASSERT_NO_THROW(parse(-1)); }

int parse(int v) {
  if (v < 0) throw std::invalid_argument("negative side");
  if (v > 99) throw std::out_of_range("index 7 past the end");
  return v;
}

}  // namespace probe
