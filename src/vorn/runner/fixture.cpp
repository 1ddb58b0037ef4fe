// The order of set-up, body and tear-down of a test with a fixture.
#include "vorn/runner/fixture.hpp"

#include <memory>

#include "vorn/rt/check_record.hpp"
#include "vorn/rt/current_thread.hpp"

namespace vorn::detail {
namespace {

// For a test that has failed already: its tear-down's own failures are
// reported when raised, and must not replace the first one. A failure the
// body raised is on the test's record already, but an exception it threw or
// a status it returned is not (the runner makes its message once the body
// has ended), so the tear-down's failures go to a record of their own.
void tear_down_after_failure(void (*tear_down)(void*), void* fixture) {
  rt::CheckRecordPtr previous;
  const bool in_test = rt::check_record() != nullptr;
  if (in_test) previous = rt::set_check_record(std::make_shared<rt::CheckRecord>(rt::current_thread_id()));
  try {
    tear_down(fixture);
  } catch (...) {
  }
  if (in_test) (void)rt::set_check_record(std::move(previous))->close();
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
