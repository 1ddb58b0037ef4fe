// The execution of one test: its worker thread, output capture, failure
// boundary, execution time, and the classification of how it ended.
#include <cerrno>
#include <string>
#include <utility>

#include "vorn/rt/crash.hpp"
#include "vorn/rt/print.hpp"
#include "vorn/rt/text.hpp"
#include "vorn/runner/bencher.hpp"
#include "vorn/runner/execution.hpp"

namespace vorn::runner {
namespace {

using Clock = std::chrono::steady_clock;

// Where a failure that carries no location of its own is reported: the test
// function's name.
rt::BoundaryLocation boundary_of(const TestRegistration& r) {
  return {r.source_path, r.start_line, r.start_col};
}

// Calls the body inside a failure boundary. A returned failure message counts
// as a raised failure with that text.
std::optional<rt::Payload> call_body(const TestEntry& entry, std::optional<Duration>* exec_time) {
  // Set when the body returns a result that is not ok. It lives outside the lambda because the
  // boundary hands back only raised failures, so a returned message has to be carried past it
  // separately.
  std::optional<std::string> returned_failure;
  auto body = [&] {
    if (entry.is_benchmark()) {
      // A benchmark run as a test: once, without measuring.
      Bencher bencher(false);
      TestResult result = entry.bench(bencher);
      if (!result.ok()) returned_failure = result.message();
    } else {
      TestResult result = entry.test();
      if (!result.ok()) returned_failure = result.message();
    }
  };
  std::optional<rt::Payload> failure;
  // A null `exec_time` means nobody wants the duration, so the clock is not read. Otherwise the
  // time is stored for a failed body too, since catch_failure returns the failure as a value.
  if (exec_time != nullptr) {
    const Clock::time_point start = Clock::now();
    failure = rt::catch_failure(body, boundary_of(entry.registration));
    *exec_time = std::chrono::duration_cast<Duration>(Clock::now() - start);
  } else {
    failure = rt::catch_failure(body, boundary_of(entry.registration));
  }
  // A failure reported by the boundary wins over a returned message. Marking the message as text
  // lets classify_outcome search it for an expected substring, just as it does with raised text.
  if (!failure && returned_failure) {
    failure = rt::Payload{.is_text = true, .text = std::move(*returned_failure), .type_name = {}};
  }
  return failure;
}

// Everything a worker needs, copied out of the run so that a worker the run
// leaves behind never touches the run's state.
struct TestJob {
  TestEntry entry;
  std::uint64_t test_id;
  bool capture;
  // When empty, run() asks for no timing and classify_outcome applies no time limit.
  std::optional<TimeOptions> time_options;
  ResultSender queue;

  // Captures output, runs the body, then classifies and sends the result. start_test calls it on a
  // new worker, or on its own thread when no worker can be had, so the previous capture target has
  // to be put back before it returns.
  void run() const {
    // Both are declared before `ended_thread`, whose destructor uses them by reference, so they
    // are still alive when it runs. `buffer` stays null without capture, which send() turns into
    // empty output.
    rt::CaptureTarget buffer;
    rt::CaptureTarget previous;
    if (capture) {
      buffer = std::make_shared<rt::CaptureBuffer>();
      previous = rt::set_capture_target(buffer);
    }
    // A fatal signal names the test and shows its output so far.
    const rt::RunningTestNote running(entry.registration.name, buffer.get());
    // A body that ends its own thread (pthread_exit, cancellation) unwinds
    // past the failure boundary; the run still gets the one result it waits
    // for: a failure, whatever the test expected, since the body neither
    // finished nor raised a failure.
    struct EndedThread {
      const TestJob& job;
      const rt::CaptureTarget& buffer;
      rt::CaptureTarget& previous;
      // Still false only if the stack unwinds out of call_body, which is what tells the destructor
      // to send the result itself.
      bool finished = false;
      ~EndedThread() {
        if (finished) return;
        // A destructor is noexcept by default, so an exception leaving it would end the whole
        // process through std::terminate.
        try {
          if (job.capture) rt::set_capture_target(std::move(previous));
          job.send(outcome::Failed{}, std::nullopt, buffer);
        } catch (...) {
        }
      }
    } ended_thread{*this, buffer, previous};

    std::optional<Duration> exec_time;
    std::optional<rt::Payload> failure =
        call_body(entry, time_options ? &exec_time : nullptr);
    // Has to come before the send below: with the flag still false, the destructor would send a
    // second result for the same test.
    ended_thread.finished = true;
    if (capture) rt::set_capture_target(std::move(previous));

    send(classify_outcome(entry.registration, failure, time_options, exec_time), exec_time, buffer);
  }

  void send(TestOutcome outcome, std::optional<Duration> exec_time,
            const rt::CaptureTarget& buffer) const {
    queue->send(FinishedTest{.test_id = test_id,
                             .registration = entry.registration,
                             .outcome = std::move(outcome),
                             .exec_time = exec_time,
                             .captured_output = buffer ? buffer->take() : std::string()});
  }
};

// Bytes per nanosecond times 1000 is megabytes (10^6 bytes) per second. For 4096 bytes and a
// median of 2048.7 ns the divisor is cut to 2048, giving 4096000 / 2048 = 2000.
std::uint64_t megabytes_per_second(std::uint64_t bytes, double median_ns) {
  if (bytes == 0) return 0;
  std::uint64_t divisor = 1;
  // A median below 1 ns keeps the divisor at 1, as truncating it to an integer would give a
  // division by zero.
  if (median_ns >= 1) {
    // Converting a double that does not fit the integer type is undefined, so medians near the
    // 64-bit limit (about 1.845e19) take the maximum instead of a cast.
    divisor = median_ns >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(median_ns);
  }
  // The product needs 128 bits: times 1000, it overflows 64 bits once `bytes` passes about 1.8e16.
  const unsigned __int128 rate = static_cast<unsigned __int128>(bytes) * 1000 / divisor;
  return rate > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(rate);
}

// A benchmark measured on the calling thread (bench mode).
void run_benchmark(bool capture, std::uint64_t test_id, const TestEntry& entry,
                   ResultQueue& queue) {
  rt::CaptureTarget buffer;
  rt::CaptureTarget previous;
  if (capture) {
    buffer = std::make_shared<rt::CaptureBuffer>();
    previous = rt::set_capture_target(buffer);
  }
  const rt::RunningTestNote running(entry.registration.name, buffer.get());
  Bencher bencher(true);
  // Optional because the result is made inside the boundary: if the body raises a failure, nothing
  // is ever stored here.
  std::optional<TestResult> result;
  std::optional<rt::Payload> failure = rt::catch_failure(
      [&] { result.emplace(entry.bench(bencher)); }, boundary_of(entry.registration));
  // Reached after a failure as well, since catch_failure returns it. The calling thread lives on
  // after the benchmark, and its later output would otherwise go into this buffer.
  if (capture) rt::set_capture_target(std::move(previous));

  TestOutcome outcome;
  // This path does not go through classify_outcome, so the registration's expected failure plays
  // no part: any failure is Failed.
  if (failure || !result || !result->ok()) {
    outcome = outcome::Failed{};
  } else {
    BenchmarkSamples samples;
    const Bencher::Summary& summary = bencher.summary();
    // A body that returns ok without measuring still ends as Measured, with the samples at their
    // defaults.
    if (summary.measured) {
      samples.median_ns = summary.median_ns;
      samples.min_ns = summary.min_ns;
      samples.max_ns = summary.max_ns;
      samples.sum_ns = summary.sum_ns;
      samples.mb_per_s = megabytes_per_second(bencher.bytes_per_iteration(), summary.median_ns);
    }
    outcome = outcome::Measured{samples};
  }
  queue.send(FinishedTest{.test_id = test_id,
                          .registration = entry.registration,
                          .outcome = std::move(outcome),
                          .exec_time = std::nullopt,
                          .captured_output = buffer ? buffer->take() : std::string()});
}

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

// Returns a thread only when a worker was spawned; the caller then has to join it (see
// join_worker), and its result arrives through the queue. An empty return means the result was
// already sent from this thread: the test was ignored, measured as a benchmark, or run here for
// want of a thread.
std::optional<rt::Thread> start_test(const RunOptions& options, bool force_ignore,
                                     std::uint64_t test_id, TestEntry entry,
                                     const ResultSender& queue) {
  if (force_ignore || entry.registration.ignore) {
    queue->send(FinishedTest{.test_id = test_id,
                             .registration = entry.registration,
                             .outcome = outcome::Ignored{},
                             .exec_time = std::nullopt,
                             .captured_output = {}});
    return std::nullopt;
  }
  // Without `run_benchmarks`, a benchmark goes on to the job below, where call_body runs it once.
  if (options.run_benchmarks && entry.is_benchmark()) {
    run_benchmark(!options.no_capture, test_id, entry, *queue);
    return std::nullopt;
  }

  const TestJob job{.entry = entry,
                    .test_id = test_id,
                    .capture = !options.no_capture,
                    .time_options = options.time_options,
                    .queue = queue};
  // The lambda holds its own copy of the job, so the worker does not depend on this call's locals,
  // and the local `job` is still there for the fallback below.
  rt::Result<rt::Thread> spawned = rt::spawn_thread(
      std::string(entry.registration.name), rt::default_stack_size(), [job] { job.run(); });
  if (spawned.ok()) return std::move(spawned).value();

  const rt::Error& error = spawned.error();
  if (error.os_code == EAGAIN || error.os_code == EWOULDBLOCK) {
    // No thread to be had right now: run the test here, to completion.
    job.run();
    return std::nullopt;
  }
  rt::fail_thread("failed to spawn thread to run test: " +
                  (error.os_code != 0 ? rt::os_error(error.os_code).message : error.message));
}

// Works in two steps: the failure, or its absence, is held against what the registration expects,
// and then a pass is checked against the time limit.
TestOutcome classify_outcome(const TestRegistration& registration,
                             const std::optional<rt::Payload>& failure,
                             const std::optional<TimeOptions>& time_options,
                             std::optional<Duration> exec_time) {
  // The switch only overwrites this on a mismatch, so a case that leaves it alone is a pass, such
  // as an expected failure that did occur.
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
        // A plain, case-sensitive search: "out of range" is found in "index 5 out of range", and
        // an empty substring matches any text.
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

  // Only a pass can turn into a time-limit failure, so a slow test that failed keeps its own
  // reason. Reaching the limit is enough: with a critical limit of 100 ms, exactly 100 ms exceeds
  // it.
  if (std::holds_alternative<outcome::Passed>(outcome) && time_options && time_options->enforce &&
      exec_time && *exec_time >= time_options->limits_for(registration.kind).critical) {
    outcome = outcome::TimeLimitExceeded{};
  }
  return outcome;
}

// Does nothing for a test that had no worker. The reset after the join makes a second call
// harmless.
void join_worker(std::optional<rt::Thread>& worker, FinishedTest& result) {
  if (!worker) return;
  const bool abnormal = worker->join();
  worker.reset();
  // The worker sends its result before its thread has ended, so something can still go wrong after
  // a pass was reported, and only the join shows it. Any other outcome is kept, as it already says
  // why the test did not pass.
  if (abnormal && std::holds_alternative<outcome::Passed>(result.outcome)) {
    result.outcome = outcome::FailedWithMessage{"panicked after reporting success"};
  }
}

}  // namespace vorn::runner
