// Running one test: its worker thread, the capture of its output, the
// failure boundary, its execution time, and the channel that brings its
// result back to the run loop; and the capture settings of a whole run.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "vorn/rt/print.hpp"
#include "vorn/rt/thread.hpp"
#include "vorn/runner/outcome.hpp"
#include "vorn/runner/registration.hpp"
#include "vorn/runner/run_options.hpp"

namespace vorn::runner {

// A test whose thread was to be made by a `rt::ThreadMaker`, which could not
// make it (`os_code`: the errno; ECANCELED when the maker went first); the
// run loop then starts the test itself.
struct NotStarted {
  std::uint64_t test_id = 0;
  int os_code = 0;
};

// What workers send the run loop.
using WorkerMessage = std::variant<FinishedTest, NotStarted>;

// The channel from workers to the run loop: many senders, one receiver.
// Shared: a worker that outlives the run can still send, and its message is
// discarded.
class ResultQueue {
 public:
  void send(FinishedTest result);
  void send(NotStarted notice);
  // Waits for the next message, until `deadline` when one is given. Nothing
  // when the deadline passed first. Takes whatever has arrived at once, so
  // that a busy run loop locks the queue once for many messages.
  std::optional<WorkerMessage> receive_message(
      std::optional<std::chrono::steady_clock::time_point> deadline);
  // The same, for a receiver that makes its tests' threads itself, to whom
  // only results come.
  std::optional<FinishedTest> receive(
      std::optional<std::chrono::steady_clock::time_point> deadline);
  // After `close`, sent messages are dropped at once.
  void close();

 private:
  void push(WorkerMessage message);

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<WorkerMessage> messages_;
  // Messages sent, not yet taken into `taken_`; read without the lock by a
  // receiver about to sleep.
  std::atomic<std::size_t> waiting_{0};
  bool closed_ = false;
  // The receiver's own: what it took from `messages_` and has not handed out.
  std::deque<WorkerMessage> taken_;
};

using ResultSender = std::shared_ptr<ResultQueue>;

// What the execution of one test takes from the run options.
struct ExecutionSettings {
  bool capture = true;              // the test's output goes to a buffer of its own
  bool measure_benchmarks = false;  // a benchmark is measured, not run once as a test
  std::optional<TimeOptions> time_options;  // bodies are timed, and limits enforced
  std::size_t stack_size = rt::default_stack_size();  // of every test's thread

  // Read once for a run: the environment included.
  static ExecutionSettings of(const RunOptions& options) {
    return {.capture = !options.no_capture,
            .measure_benchmarks = options.run_benchmarks,
            .time_options = options.time_options,
            .stack_size = rt::default_stack_size()};
  }
};

// A test's hard time limit, for a test that may have to run in place.
struct HardLimit {
  std::uint64_t seconds = 0;
  std::chrono::steady_clock::time_point deadline;
};

// Hands one entry to execution. Exactly one result for it arrives in `queue`,
// before this returns (ignored entries, benchmarks without a hard time
// limit, a test run in place) or
// later from the returned worker thread. When no thread can be had just now
// (EAGAIN) the test runs in place, unless `no_thread` is given: then nothing
// runs, nothing is sent and `*no_thread` is set, so that the caller can free
// threads and try again. `output`, when given, receives the buffer the
// test's output is captured into (null without capture), so that its output
// so far can be read while it runs.
//
// `maker`, when given, makes the test's thread instead of the caller, which
// gets the handle at once; should the maker fail to make it, a `NotStarted`
// for the test comes in place of its result (and no EAGAIN fallback is
// tried).
//
// `limit`: the test's hard time limit, if it has one. A test run in place
// cannot be left behind when its time runs out, as one on a thread of its
// own is, since its thread is the caller's: should it still run at the
// deadline, the process ends (status 101, the reason on standard error)
// rather than the run hanging for good. A benchmark to be measured runs on
// the caller's thread without a limit, and with one on a thread of its own
// (returned), as a test does.
std::optional<rt::Thread> start_test(const ExecutionSettings& settings, bool force_ignore,
                                     std::uint64_t test_id, TestEntry entry,
                                     const ResultSender& queue, bool* no_thread = nullptr,
                                     rt::CaptureTarget* output = nullptr,
                                     rt::ThreadMaker* maker = nullptr,
                                     std::optional<HardLimit> limit = std::nullopt);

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

// How `join_worker` waits.
enum class JoinWait {
  Body,   // until the thread is through with its body; its stack is reused once it has ended
  Fully,  // until the thread has ended; its stack is returned at once
};

// Waits for the worker; a thread that ended abnormally after a passing
// outcome turns it into "panicked after reporting success". The handle is
// let go.
void join_worker(std::optional<rt::Thread>& worker, FinishedTest& result,
                 JoinWait wait = JoinWait::Body);

}  // namespace vorn::runner
