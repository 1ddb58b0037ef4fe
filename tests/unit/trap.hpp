// Runs code that may fail the running test inside a failure boundary of its
// own, for the unit tests that look at a failure's message and report.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "vorn/rt/failure.hpp"
#include "vorn/rt/print.hpp"

namespace unit_support {

struct Trapped {
  std::optional<vorn::rt::Payload> payload;  // none: `f` returned
  std::string report;                        // the failure report, when any
};

// The report lands in a capture buffer of the trap's own instead of in the
// running test's output.
template <class F>
Trapped trap(F f) {
  auto buffer = std::make_shared<vorn::rt::CaptureBuffer>();
  vorn::rt::CaptureTarget previous = vorn::rt::set_capture_target(buffer);
  std::optional<vorn::rt::Payload> payload = vorn::rt::catch_failure(f, {});
  vorn::rt::set_capture_target(std::move(previous));
  return {std::move(payload), buffer->contents()};
}

}  // namespace unit_support
