// The order of set-up, body and tear-down of a test with a fixture.
#include "vorn/runner/fixture.hpp"

namespace vorn::detail {
namespace {

// For a test that has failed already: its tear-down's own failure has been
// reported when raised, and must not replace the first one.
void tear_down_after_failure(void (*tear_down)(void*), void* fixture) {
  try {
    tear_down(fixture);
  } catch (...) {
  }
}

}  // namespace

TestResult run_with_fixture(void* (*set_up)(), TestResult (*body)(void*), void (*tear_down)(void*)) {
  void* fixture = set_up();  // a failure here leaves nothing to tear down
  TestResult result = TestResult::success();
  try {
    result = body(fixture);
  } catch (...) {
    tear_down_after_failure(tear_down, fixture);
    throw;
  }
  if (!result.ok()) {
    tear_down_after_failure(tear_down, fixture);
    return result;
  }
  tear_down(fixture);  // a failure here is the test's
  return result;
}

}  // namespace vorn::detail
