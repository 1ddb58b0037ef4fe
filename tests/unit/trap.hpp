// Runs code that may fail the running test inside a failure boundary of its
// own, for the unit tests that look at a failure's message and report.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "vorn/rt/check_record.hpp"
#include "vorn/rt/current_thread.hpp"
#include "vorn/rt/failure.hpp"
#include "vorn/rt/print.hpp"

namespace unit_support {

struct Trapped {
  std::optional<vorn::rt::Payload> payload;  // none: `f` returned
  std::string report;                        // the failure report, when any
};

// A raised failure is recorded on the running test, which it fails even
// when caught; `f` runs with a record of the trap's own instead (threads it
// starts inherit it), so that the unit test looking at the failure does not
// fail by it.
template <class F>
auto with_own_record(F f) {
  vorn::rt::CheckRecordPtr previous =
      vorn::rt::set_check_record(std::make_shared<vorn::rt::CheckRecord>(vorn::rt::current_thread_id()));
  auto result = f();
  vorn::rt::set_check_record(std::move(previous));
  return result;
}

// Runs `f` with the thread's record as it is (for the tests of records).
// The report lands in a capture buffer of the trap's own instead of in the
// running test's output.
template <class F>
Trapped trap_in_current_record(F f) {
  auto buffer = std::make_shared<vorn::rt::CaptureBuffer>();
  vorn::rt::CaptureTarget previous = vorn::rt::set_capture_target(buffer);
  std::optional<vorn::rt::Payload> payload = vorn::rt::catch_failure(f, {});
  vorn::rt::set_capture_target(std::move(previous));
  return {std::move(payload), buffer->contents()};
}

template <class F>
Trapped trap(F f) {
  return with_own_record([&] { return trap_in_current_record(f); });
}

}  // namespace unit_support
