// Running one test: its worker thread, the capture of its output, the
// failure boundary, its execution time, and the channel that brings its
// result back to the run loop; and the capture settings of a whole run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "vorn/rt/print.hpp"
#include "vorn/rt/thread.hpp"
#include "vorn/runner/outcome.hpp"
#include "vorn/runner/registration.hpp"
#include "vorn/runner/run_options.hpp"

namespace vorn::runner {

// The channel from workers to the run loop. Shared: a worker that outlives
// the run can still send, and its result is discarded.
class ResultQueue {
 public:
  void send(FinishedTest result);
  // Waits for the next result, until `deadline` when one is given. Nothing
  // when the deadline passed first.
  std::optional<FinishedTest> receive(
      std::optional<std::chrono::steady_clock::time_point> deadline);
  // After `close`, sent results are dropped at once.
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<FinishedTest> results_;
  bool closed_ = false;
};

using ResultSender = std::shared_ptr<ResultQueue>;

// What the execution of one test takes from the run options.
struct ExecutionSettings {
  bool capture = true;              // the test's output goes to a buffer of its own
  bool measure_benchmarks = false;  // a benchmark is measured, not run once as a test
  std::optional<TimeOptions> time_options;  // bodies are timed, and limits enforced

  static ExecutionSettings of(const RunOptions& options) {
    return {.capture = !options.no_capture,
            .measure_benchmarks = options.run_benchmarks,
            .time_options = options.time_options};
  }
};

// Hands one entry to execution. Exactly one result for it arrives in `queue`,
// before this returns (ignored entries, benchmarks, a test run in place) or
// later from the returned worker thread, which comes from `supply` when one
// is given. When no thread can be had just now (EAGAIN) the test runs in
// place, unless `no_thread` is given: then nothing runs, nothing is sent and
// `*no_thread` is set, so that the caller can free threads and try again.
// `output`, when given, receives the buffer the test's output is captured
// into (null without capture), so that its output so far can be read while
// it runs.
std::optional<rt::Thread> start_test(const ExecutionSettings& settings, bool force_ignore,
                                     std::uint64_t test_id, TestEntry entry,
                                     const ResultSender& queue,
                                     rt::ThreadSupply* supply = nullptr,
                                     bool* no_thread = nullptr,
                                     rt::CaptureTarget* output = nullptr);

// Capture for the length of a run, when `capture` is set: every thread a test
// starts inherits the test's capture target, and a failure that ends the
// process first writes out what the failing thread had captured, so that its
// output is not lost and comes before the report. Undone on destruction.
class RunCapture {
 public:
  explicit RunCapture(bool capture);
  ~RunCapture();
  RunCapture(const RunCapture&) = delete;
  RunCapture& operator=(const RunCapture&) = delete;

 private:
  bool capture_;
};

// Waits for the worker; a thread that ended abnormally after a passing
// outcome turns it into "panicked after reporting success". Unless `fully`,
// only until the thread is through with its body: its stack is reused once
// it has ended. `fully` waits for that end and returns the stack at once.
void join_worker(std::optional<rt::Thread>& worker, FinishedTest& result, bool fully = false);

}  // namespace vorn::runner
