// How a test ended, how that is decided, and what its execution hands back
// to the run loop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "vorn/rt/failure.hpp"
#include "vorn/runner/bencher.hpp"
#include "vorn/runner/registration.hpp"
#include "vorn/runner/run_options.hpp"

namespace vorn::runner {

// What a measured benchmark gives (bencher.hpp).
using vorn::BenchmarkSamples;

namespace outcome {
struct Passed {};
struct Failed {};
struct FailedWithMessage {
  std::string message;
};
struct Ignored {
  // Set when the test skipped itself while it ran: the reason it gave (empty
  // when it gave none), which reports show in place of the registration's
  // ignore message.
  std::optional<std::string> skip_reason;
};
struct Measured {
  BenchmarkSamples samples;
};
struct TimeLimitExceeded {};
}  // namespace outcome

// Exactly one per selected test of a run.
using TestOutcome = std::variant<outcome::Passed, outcome::Failed, outcome::FailedWithMessage,
                                 outcome::Ignored, outcome::Measured, outcome::TimeLimitExceeded>;

// The reason reports show for an ignored test: the one it skipped itself
// with, else its registration's ignore message.
inline std::optional<std::string_view> ignore_reason(const TestRegistration& registration,
                                                     const outcome::Ignored& ignored) {
  if (!ignored.skip_reason) return registration.ignore_message;
  if (ignored.skip_reason->empty()) return std::nullopt;
  return std::string_view(*ignored.skip_reason);
}

// Failed, FailedWithMessage and TimeLimitExceeded are failing; they decide the
// verdict and trigger fail-fast.
inline bool is_failing(const TestOutcome& o) {
  return std::holds_alternative<outcome::Failed>(o) ||
         std::holds_alternative<outcome::FailedWithMessage>(o) ||
         std::holds_alternative<outcome::TimeLimitExceeded>(o);
}

// How a body's end becomes an outcome, by the expectation and the time
// limits: `failure` is what the body raised or returned, `exec_time` its
// time when times are measured.
TestOutcome classify_outcome(const TestRegistration& registration,
                             const std::optional<rt::Payload>& failure,
                             const std::optional<TimeOptions>& time_options,
                             std::optional<Duration> exec_time);

// A measured benchmark: failed when its body failed, else its samples (all
// zero when it never measured). Expectations and time limits do not apply.
TestOutcome benchmark_outcome(bool failed, const std::optional<BenchmarkSamples>& samples);

// The outcome once the test's thread is known to have ended abnormally after
// it reported `reported`: a pass becomes a failure ("panicked after
// reporting success"); any other outcome stays as it is.
TestOutcome after_abnormal_end(TestOutcome reported);

// What the execution of one test hands back to the run loop.
struct FinishedTest {
  std::uint64_t test_id = 0;  // position in the selected list, before shuffling
  TestRegistration registration;
  TestOutcome outcome;
  std::optional<Duration> exec_time;  // only when times are measured and the body ran
  std::string captured_output;
};

}  // namespace vorn::runner
