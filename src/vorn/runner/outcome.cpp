// The classification of how a test ended.
#include "vorn/runner/outcome.hpp"

#include <utility>

#include "vorn/rt/text.hpp"

namespace vorn::runner {

namespace {

// " at {source_path}:{start_line}:{start_col}", or nothing without a path.
std::string location_of(const TestRegistration& r) {
  if (r.source_path.empty()) return {};
  std::string s = " at ";
  s.append(r.source_path);
  s += ':';
  s += std::to_string(r.start_line);
  s += ':';
  s += std::to_string(r.start_col);
  return s;
}

}  // namespace

TestOutcome classify_outcome(const TestRegistration& registration,
                             const std::optional<rt::Payload>& failure,
                             const std::optional<TimeOptions>& time_options,
                             std::optional<Duration> exec_time) {
  // Starts as a pass; the switch replaces it only where the expectation is not met, so an expected
  // failure stays Passed and goes on to the time check.
  TestOutcome outcome = outcome::Passed{};
  const ExpectFailure& expect = registration.expect_failure;
  switch (expect.mode) {
    case ExpectFailure::Mode::NotExpected:
      if (failure) outcome = outcome::Failed{};
      break;
    case ExpectFailure::Mode::AnyFailure:
      if (!failure) {
        outcome = outcome::FailedWithMessage{"test did not panic as expected" +
                                             location_of(registration)};
      }
      break;
    case ExpectFailure::Mode::MessageContaining:
      if (!failure) {
        outcome = outcome::FailedWithMessage{"test did not panic as expected" +
                                             location_of(registration)};
      } else if (failure->is_text) {
        // A plain, case-sensitive search anywhere in the message. An empty substring is found at
        // position 0, so it accepts every text message, though not a payload without text.
        if (failure->text.find(expect.substring) == std::string::npos) {
          outcome = outcome::FailedWithMessage{
              "panic did not contain expected string\n      panic message: " +
              rt::quoted(failure->text) + "\n expected substring: " + rt::quoted(expect.substring)};
        }
      } else {
        outcome = outcome::FailedWithMessage{
            "expected panic with string value,\n found non-string value: `" + failure->type_name +
            "`\n     expected substring: " + rt::quoted(expect.substring)};
      }
      break;
  }

  // Only a pass can become a time-limit failure, so an earlier failure keeps its own message. The
  // critical limit itself is already too long: with 100 ms, a test taking exactly 100 ms exceeds
  // it. Without enforcement or a measured time, the outcome stands.
  if (std::holds_alternative<outcome::Passed>(outcome) && time_options && time_options->enforce &&
      exec_time && *exec_time >= time_options->limits_for(registration.kind).critical) {
    outcome = outcome::TimeLimitExceeded{};
  }
  return outcome;
}

TestOutcome benchmark_outcome(bool failed, const std::optional<BenchmarkSamples>& samples) {
  // Failure is checked first, so samples taken before the body failed are dropped.
  if (failed) return outcome::Failed{};
  return outcome::Measured{samples.value_or(BenchmarkSamples{})};
}

TestOutcome after_abnormal_end(TestOutcome reported) {
  // A failure that was already reported keeps its more specific message.
  if (std::holds_alternative<outcome::Passed>(reported))
    return outcome::FailedWithMessage{"panicked after reporting success"};
  return reported;
}

}  // namespace vorn::runner
