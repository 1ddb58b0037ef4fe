// What kind of test a registration is.
#pragma once

#include <cstdint>

namespace vorn {

// Chooses a test's time limits and how the JUnit report splits its name.
enum class TestKind : std::uint8_t {
  Unit,           // a unit test
  Integration,    // an integration test
  Documentation,  // a test taken from a documentation example
  Unknown,        // anything else
};

}  // namespace vorn
