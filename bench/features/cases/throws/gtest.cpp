// The what() matcher comes from GoogleTest's mocking half (gmock).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

int parse(int v);  // throws std::invalid_argument("negative side") below 0, out_of_range above 99

using testing::HasSubstr;
using testing::ThrowsMessage;

// The thrown type is exactly the one named.
TEST(probe, type_ok) { ASSERT_THROW(parse(-1), std::invalid_argument); }
// ASSERT_THROW catches by reference to the named type, so the derived invalid_argument matches
// logic_error.
TEST(probe, type_derived) { ASSERT_THROW(parse(-1), std::logic_error); }
// 100 raises out_of_range, a sibling of invalid_argument, so the assertion fails.
TEST(probe, type_wrong) { ASSERT_THROW(parse(100), std::invalid_argument); }
TEST(probe, type_none) { ASSERT_THROW(parse(1), std::invalid_argument); }
// ThrowsMessage needs a callable, so the call is wrapped in a lambda that runs only when the
// matcher invokes it.
TEST(probe, with_ok) {
  ASSERT_THAT([] { parse(-1); }, ThrowsMessage<std::exception>(HasSubstr("negative")));
}
TEST(probe, with_wrong) {
  ASSERT_THAT([] { parse(-1); }, ThrowsMessage<std::exception>(HasSubstr("overflow")));
}
TEST(probe, nothrow_ok) { ASSERT_NO_THROW(parse(1)); }
TEST(probe, nothrow_fail) { ASSERT_NO_THROW(parse(-1)); }

int parse(int v) {
  if (v < 0) throw std::invalid_argument("negative side");
  if (v > 99) throw std::out_of_range("index 7 past the end");
  return v;
}
