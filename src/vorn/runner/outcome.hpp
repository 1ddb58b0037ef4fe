// How a test ended, and what its execution hands back to the run loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "vorn/runner/registration.hpp"
#include "vorn/runner/run_options.hpp"

namespace vorn::runner {

// The result of measuring a benchmark, in nanoseconds per iteration.
struct BenchmarkSamples {
  double median_ns = 0;
  double min_ns = 0;
  double max_ns = 0;
  double sum_ns = 0;
  // Declared bytes per iteration * 1000 / max(1, trunc(median_ns)); 0 when no
  // byte count was declared.
  std::uint64_t mb_per_s = 0;
};

namespace outcome {
struct Passed {};
struct Failed {};
struct FailedWithMessage {
  std::string message;
};
struct Ignored {};
struct Measured {
  BenchmarkSamples samples;
};
struct TimeLimitExceeded {};
}  // namespace outcome

// Exactly one per selected test of a run.
using TestOutcome = std::variant<outcome::Passed, outcome::Failed, outcome::FailedWithMessage,
                                 outcome::Ignored, outcome::Measured, outcome::TimeLimitExceeded>;

// Failed, FailedWithMessage and TimeLimitExceeded are failing; they decide the
// verdict and trigger fail-fast.
inline bool is_failing(const TestOutcome& o) {
  return std::holds_alternative<outcome::Failed>(o) ||
         std::holds_alternative<outcome::FailedWithMessage>(o) ||
         std::holds_alternative<outcome::TimeLimitExceeded>(o);
}

// What the execution of one test hands back to the run loop.
struct FinishedTest {
  std::uint64_t test_id = 0;  // position in the selected list, before shuffling
  TestRegistration registration;
  TestOutcome outcome;
  std::optional<Duration> exec_time;  // only when times are measured and the body ran
  std::string captured_output;
};

}  // namespace vorn::runner
