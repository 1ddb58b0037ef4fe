// Running tests: selection, order, the run loop, and the execution of one
// test with the classification of how it ended.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "rt/failure.hpp"
#include "rt/result.hpp"
#include "rt/thread.hpp"
#include "runner/command_line.hpp"
#include "runner/outcome.hpp"

namespace vorn::runner {

namespace event {
struct TestsFilteredOut {
  std::uint64_t count;  // registered tests minus selected ones
};
struct TestsSelected {
  std::uint64_t count;  // selected entries, ignored ones included
  std::optional<std::uint64_t> shuffle_seed;
};
struct TestStarted {
  TestRegistration registration;
};
struct TestRunningLong {
  TestRegistration registration;
};
struct TestFinished {
  FinishedTest test;
};
}  // namespace event

// A notification from the run loop to the reporting layer.
using RunEvent = std::variant<event::TestsFilteredOut, event::TestsSelected, event::TestStarted,
                              event::TestRunningLong, event::TestFinished>;

// Receives every event on the main thread; an error ends the run.
using EventSink = std::function<rt::Result<void>(RunEvent&&)>;

// What a worker that starts the next test itself tells the run loop besides
// results: it is starting the test `test_id`, or could not start a thread
// for it (`spawn_error`, the message the run ends with).
struct WorkerNote {
  std::uint64_t test_id = 0;
  std::optional<std::string> spawn_error;
};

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

  // Notes and results come out of `receive_event` in the order they were
  // sent; `receive` passes notes by. `first`, when present, is sent just
  // before the note, with nothing between them; both come after the events
  // of the test `after` (by default the one of `first`), held or not.
  void send_note(std::optional<FinishedTest> first, WorkerNote note,
                 std::optional<std::uint64_t> after = std::nullopt);
  // Keeps the result of the test `test_id` back until its note is sent, so
  // that its start is always seen before its result; a note paired with that
  // result waits too.
  void hold(std::uint64_t test_id);
  using Event = std::variant<WorkerNote, FinishedTest>;
  std::optional<Event> receive_event(
      std::optional<std::chrono::steady_clock::time_point> deadline);

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Event> events_;
  std::size_t results_ = 0;  // of `events_`
  struct Held {
    std::uint64_t test_id;
    std::vector<Event> events;  // to follow the test's note
  };
  std::vector<Held> held_;
  // Under the lock.
  Held* held_for(std::uint64_t test_id);
  void post(std::uint64_t test_id, Event event);
  bool closed_ = false;
  bool waiting_ = false;  // the receiver sleeps on `ready_`
};

using ResultSender = std::shared_ptr<ResultQueue>;

// The entries that take part, in registration order, with `ignore` adjusted
// by the ignored mode. Shared by runs and listings.
std::vector<TestEntry> select_tests(const RunOptions& options, std::span<const TestEntry> tests);

// SipHash-1-3 with an all-zero key.
std::uint64_t siphash13(std::string_view bytes);

// SipHash-c-d with the key (k0, k1): `compression_rounds` c and
// `finalization_rounds` d; (1, 3) is `siphash13`, (2, 4) the original
// function with its published test vectors.
std::uint64_t siphash(std::string_view bytes, std::uint64_t k0, std::uint64_t k1,
                      int compression_rounds, int finalization_rounds);

// Reorders `tests` in place by `seed`; the order depends only on the seed and
// the names (and pad marks) in their current order.
void shuffle_order(std::uint64_t seed, std::vector<TestEntry>& tests);

// Settings of the run loop that tests may shorten.
struct RunLoopTiming {
  std::chrono::steady_clock::duration running_long_after = std::chrono::seconds(60);
};

// Runs the whole loop: selection, announcements, tests (at most N in flight),
// benchmarks. Returns the first error of the sink.
rt::Result<void> execute_run(const RunOptions& options, std::vector<TestEntry> tests,
                             const EventSink& sink, const RunLoopTiming& timing = {});

// Hands one entry to execution. Exactly one result for it arrives in `queue`,
// before this returns (ignored entries, benchmarks, a test run in place) or
// later from the returned worker thread.
std::optional<rt::Thread> start_test(const RunOptions& options, bool force_ignore,
                                     std::uint64_t test_id, TestEntry entry,
                                     const ResultSender& queue);

// Runs on a worker once its test is over, however the body ended, with the
// test's result still to be sent (none when the body ended its thread: that
// failure is sent already). A result left in place is sent afterwards.
using WorkerHandoff = std::function<void(std::optional<FinishedTest>& result)>;

// As `start_test`, but a failure to start a thread that is not a temporary
// lack of resources is returned as the message `start_test` would end the
// calling thread with. `after` (when set) is the worker's handoff; it does
// not run when no worker was started.
rt::Result<std::optional<rt::Thread>> try_start_test(const RunOptions& options, bool force_ignore,
                                                     std::uint64_t test_id, const TestEntry& entry,
                                                     const ResultSender& queue,
                                                     WorkerHandoff after);

// How a body's end becomes an outcome, by the expectation and time limits.
TestOutcome classify_outcome(const TestRegistration& registration,
                             const std::optional<rt::Payload>& failure,
                             const std::optional<TimeOptions>& time_options,
                             std::optional<Duration> exec_time);

// Waits for the worker; a thread that ended abnormally after a passing
// outcome turns it into "panicked after reporting success".
void join_worker(std::optional<rt::Thread>& worker, FinishedTest& result);
// As `join_worker` when the worker has ended already; false (and nothing
// done) while it runs.
bool try_join_worker(std::optional<rt::Thread>& worker, FinishedTest& result);

}  // namespace vorn::runner
