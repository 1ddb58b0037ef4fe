// The execution of one test: its worker thread, output capture, failure
// boundary and execution time; the queue that carries its result; and the
// capture-flush hook of a captured run.
#include "vorn/runner/worker.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <string>
#include <utility>

#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "vorn/rt/check_record.hpp"
#include "vorn/rt/crash.hpp"
#include "vorn/rt/failure.hpp"
#include "vorn/rt/skipped.hpp"
#include "vorn/rt/print.hpp"
#include "vorn/rt/process.hpp"
#include "vorn/rt/section_tree.hpp"
#include "vorn/rt/skip.hpp"
#include "vorn/runner/bencher.hpp"
#include "vorn/runner/current_test.hpp"
#include "vorn/runner/forked_child.hpp"

namespace vorn::runner {

namespace {

// A receiver finding the queue empty spins this many pauses (a few
// microseconds) before it sleeps: while tests finish every few microseconds,
// the next result is often that close, and a sleep and wake-up cost more.
constexpr int kReceiveSpins = 100;

}  // namespace

void ResultQueue::push(WorkerMessage message) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;  // the run is over; `message` is dropped outside the lock
    messages_.push_back(std::move(message));
    waiting_.store(messages_.size(), std::memory_order_release);
  }
  ready_.notify_one();
}

void ResultQueue::send(FinishedTest result) { push(std::move(result)); }

void ResultQueue::send(NotStarted notice) { push(notice); }

std::optional<WorkerMessage> ResultQueue::receive_message(
    std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (taken_.empty()) {
    for (int i = 0; i < kReceiveSpins && waiting_.load(std::memory_order_acquire) == 0; ++i) {
      __builtin_ia32_pause();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    const auto available = [this] { return !messages_.empty(); };
    if (deadline) {
      if (!ready_.wait_until(lock, *deadline, available)) return std::nullopt;
    } else {
      ready_.wait(lock, available);
    }
    taken_.swap(messages_);
    waiting_.store(0, std::memory_order_relaxed);
  }
  WorkerMessage message = std::move(taken_.front());
  taken_.pop_front();
  return message;
}

std::optional<FinishedTest> ResultQueue::receive(
    std::optional<std::chrono::steady_clock::time_point> deadline) {
  for (;;) {
    std::optional<WorkerMessage> message = receive_message(deadline);
    if (!message) return std::nullopt;
    // (A notice comes only for a test whose thread another test's thread
    // was to make, which such a receiver never asks for.)
    if (FinishedTest* result = std::get_if<FinishedTest>(&*message)) return std::move(*result);
  }
}

void ResultQueue::close() {
  std::deque<WorkerMessage> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    dropped.swap(messages_);
    waiting_.store(0, std::memory_order_relaxed);
  }
  taken_.clear();
}

namespace {

using Clock = std::chrono::steady_clock;

// Where a failure that carries no location of its own is reported: the test
// function's name.
rt::BoundaryLocation boundary_of(const TestRegistration& r) {
  return {r.source_path, r.start_line, r.start_col};
}

// What VORN_SECTION says in a benchmark's body, measured or run once.
constexpr const char* kSectionsInBenchmark =
    "VORN_SECTION in a benchmark's body (a benchmark has no sections: measure each case in a "
    "benchmark of its own)";

// Reports the failure a body returned, at the test's registered position.
void report_returned_failure(const TestRegistration& r, const std::string& message) {
  rt::FailureReport report;
  report.message = message;
  report.file = r.source_path;
  report.line = r.start_line;
  report.column = r.start_col;
  rt::report_failure(report);
}

// The one result of an entry.
void send_result(ResultQueue& queue, std::uint64_t test_id, const TestEntry& entry,
                 TestOutcome outcome, std::optional<Duration> exec_time,
                 std::string captured_output) {
  queue.send(FinishedTest{.test_id = test_id,
                          .registration = entry.registration,
                          .outcome = std::move(outcome),
                          .exec_time = exec_time,
                          .captured_output = std::move(captured_output)});
}

// The capture of one test's output: a fresh buffer as the thread's capture
// target from construction until `end` (or destruction), when the previous
// target is back.
class TestCapture {
 public:
  // `buffer`: the one to capture into, or null for a fresh one.
  explicit TestCapture(bool capture, rt::CaptureTarget buffer = nullptr) {
    if (!capture) return;
    buffer_ = buffer ? std::move(buffer) : std::make_shared<rt::CaptureBuffer>();
    previous_ = rt::set_capture_target(buffer_);
    active_ = true;
  }
  TestCapture(const TestCapture&) = delete;
  TestCapture& operator=(const TestCapture&) = delete;
  ~TestCapture() { end(); }

  void end() {
    if (!active_) return;
    active_ = false;
    rt::set_capture_target(std::move(previous_));
  }

  // The buffer, or null without capture.
  const rt::CaptureBuffer* buffer() const { return buffer_.get(); }
  // What was captured; empty without capture. The test is over: what its
  // threads print from now on is dropped.
  std::string take() const { return buffer_ ? buffer_->take_final() : std::string(); }

 private:
  rt::CaptureTarget buffer_;
  rt::CaptureTarget previous_;
  bool active_ = false;
};

// How a body ended, before classification.
struct BodyEnd {
  std::optional<rt::Payload> failure;
  // Set when the body skipped itself: the reason it gave.
  std::optional<std::string> skip_reason;
};

// Gives the current thread a fresh check record for one body (the threads
// the body starts inherit it), and puts the previous one back at the end.
class RecordScope {
 public:
  RecordScope()
      : record_(std::make_shared<rt::CheckRecord>(rt::current_thread_id())),
        previous_(rt::set_check_record(record_)) {}
  RecordScope(const RecordScope&) = delete;
  RecordScope& operator=(const RecordScope&) = delete;
  ~RecordScope() { rt::set_check_record(std::move(previous_)); }

  // A failed check fails the test however the body ended afterwards (a skip
  // included), with the first failed check's message: the first failure of
  // the test, since a raised failure ends the body.
  bool any_failed() const { return record_->failures() > 0; }

  // `keep`: the body's failure came before every failed check (an exception
  // that escaped a pass before any check failed, in a later pass one did).
  void apply(BodyEnd& end, bool keep = false) const {
    if (std::optional<std::string> first = record_->close(); first && !keep) {
      end.failure = rt::Payload{.is_text = true, .text = std::move(*first), .type_name = {}};
      end.skip_reason.reset();
    }
  }

 private:
  rt::CheckRecordPtr record_;
  rt::CheckRecordPtr previous_;
};

// Reports a failure that a pass of the body returned and makes it the body's
// end.
void returned_failure(const TestEntry& entry, std::string message, BodyEnd& end) {
  // Reported like a raised failure (into the capture, on this thread), at
  // the test's own position: the message is all the user gets, and the
  // sections the pass ran.
  rt::TextBuffer sections;
  rt::append_ended_sections(sections, false);
  message.append(sections.data(), sections.size());
  report_returned_failure(entry.registration, message);
  end.failure = rt::Payload{.is_text = true, .text = std::move(message), .type_name = {}};
}

// Calls `body` inside a failure boundary, with a check record, noting a skip,
// once for each pass its sections need (section_tree.hpp). `body` returns
// the failure a pass returned, if any. The first failure is the body's; a
// failure in one pass leaves the other passes to run, and so does a skip,
// which makes the test ignored unless a pass failed. `sections_refused`: why
// the body may have no sections, if it may not.
template <class Body>
BodyEnd call_recorded(const TestEntry& entry, const Body& body,
                      const char* sections_refused = nullptr) {
  const RecordScope record;
  rt::SectionTree sections(sections_refused);
  BodyEnd end;
  bool failure_first = false;
  bool more = true;
  while (more) {
    sections.begin_pass();
    bool skipped = false;
    std::optional<std::string> returned;
    std::optional<rt::Payload> failure = rt::catch_failure(
        [&] {
          try {
            returned = body();
          } catch (const rt::Skip& skip) {
            skipped = true;
            if (!end.skip_reason) end.skip_reason = skip.reason();
          }
        },
        boundary_of(entry.registration));
    if (failure) {
      if (!end.failure) {
        // A raised failure is on the record already; an exception is not.
        failure_first = !record.any_failed();
        end.failure = std::move(failure);
      }
    } else if (!skipped && returned && !end.failure && !record.any_failed()) {
      // (After a failure, the test's failure is that one: as a later
      // failed check, a returned one is not reported.)
      returned_failure(entry, std::move(*returned), end);
    }
    more = sections.end_pass(failure.has_value() || skipped);
    // A copy of the run that a test forked goes no further than its pass.
    if (more && rt::is_forked_copy()) more = false;
  }
  if (end.failure) end.skip_reason.reset();
  record.apply(end, failure_first);
  return end;
}

// Calls the body inside a failure boundary. A returned failure message counts
// as a raised failure with that text.
BodyEnd call_body(const TestEntry& entry, std::optional<Duration>* exec_time) {
  const CurrentTestScope current(entry.registration.name);
  auto body = [&]() -> std::optional<std::string> {
    if (entry.is_benchmark()) {
      // A benchmark run as a test: once, without measuring.
      Bencher bencher(false);
      TestResult result = entry.bench(bencher);
      if (!result.ok()) return std::string(result.message());
    } else {
      TestResult result = entry.test();
      if (!result.ok()) return std::string(result.message());
    }
    return std::nullopt;
  };
  const char* refused = entry.is_benchmark() ? kSectionsInBenchmark : nullptr;
  if (exec_time == nullptr) return call_recorded(entry, body, refused);
  const Clock::time_point start = Clock::now();
  BodyEnd end = call_recorded(entry, body, refused);
  *exec_time = std::chrono::duration_cast<Duration>(Clock::now() - start);
  return end;
}

// Everything a worker needs, copied out of the run so that a worker the run
// leaves behind never touches the run's state.
struct TestJob {
  TestEntry entry;
  std::uint64_t test_id;
  bool capture;
  std::optional<TimeOptions> time_options;
  ResultSender queue;
  rt::CaptureTarget buffer;  // with capture: the buffer to capture into

  void run() const {
    TestCapture capture_scope(capture, buffer);
    // A fatal signal names the test and shows its output so far.
    const rt::RunningTestNote running(entry.registration.name, capture_scope.buffer());
    // A body that ends its own thread (pthread_exit, cancellation) unwinds
    // past the failure boundary; the run still gets the one result it waits
    // for: a failure, whatever the test expected, since the body neither
    // finished nor raised a failure.
    struct EndedThread {
      const TestJob& job;
      TestCapture& capture;
      bool finished = false;
      ~EndedThread() {
        if (finished) return;
        end_if_forked_child(job.entry.registration.name, true, capture.buffer());
        try {
          capture.end();
          send_result(*job.queue, job.test_id, job.entry, outcome::Failed{}, std::nullopt,
                      capture.take());
        } catch (...) {
        }
      }
    } ended_thread{*this, capture_scope};

    std::optional<Duration> exec_time;
    BodyEnd end = call_body(entry, time_options ? &exec_time : nullptr);
    ended_thread.finished = true;
    end_if_forked_child(entry.registration.name, end.failure.has_value(), capture_scope.buffer());
    capture_scope.end();

    if (end.skip_reason) {
      // Ignored, whatever the test expected; like every ignored test, without
      // an execution time.
      send_result(*queue, test_id, entry, outcome::Ignored{std::move(end.skip_reason)},
                  std::nullopt, capture_scope.take());
      return;
    }
    send_result(*queue, test_id, entry,
                classify_outcome(entry.registration, end.failure, time_options, exec_time),
                exec_time, capture_scope.take());
  }
};

// A benchmark measured (bench mode) on the calling thread; `buffer`: the one
// to capture into, or null for a fresh one.
void run_benchmark(bool capture, std::uint64_t test_id, const TestEntry& entry,
                   ResultQueue& queue, rt::CaptureTarget buffer = nullptr) {
  TestCapture capture_scope(capture, std::move(buffer));
  const rt::RunningTestNote running(entry.registration.name, capture_scope.buffer());
  Bencher bencher(true);
  std::optional<TestResult> result;
  BodyEnd end = call_recorded(
      entry,
      [&]() -> std::optional<std::string> {
        // Reported (into the capture) as a test's returned failure is.
        result.emplace(entry.bench(bencher));
        if (!result->ok()) return std::string(result->message());
        return std::nullopt;
      },
      kSectionsInBenchmark);
  capture_scope.end();

  if (end.skip_reason) {
    send_result(queue, test_id, entry, outcome::Ignored{std::move(end.skip_reason)}, std::nullopt,
                capture_scope.take());
    return;
  }
  const bool failed = end.failure || !result || !result->ok();
  send_result(queue, test_id, entry, benchmark_outcome(failed, bencher.measured() ? std::optional(bencher.samples()) : std::nullopt), std::nullopt,
              capture_scope.take());
}

// The report hook that was in place before a captured run installed its own.
std::atomic<rt::ReportHook> g_previous_hook{nullptr};

// Before a failure that ends the process is reported, writes out what the
// failing thread had captured, so that its output is not lost and comes
// before the report. Both locks are kept: nothing other threads write can
// come between.
void flush_capture_then_report(const rt::FailureReport& report) {
  if (!report.can_unwind) {
    rt::lock_stderr_forever();
    rt::Stdout& out = rt::Stdout::get();
    out.lock_forever();
    const rt::CaptureTarget target = rt::set_capture_target(nullptr);
    std::string captured;
    if (target && target->try_contents(captured)) {
      (void)out.write_whole(captured);
      (void)out.flush();
    }
  }
  const rt::ReportHook previous = g_previous_hook.load();
  (previous != nullptr ? previous : rt::default_report)(report);
}

// The line a test run in place leaves when its time runs out, and whether
// that can still happen; the signal handler only reads them.
std::atomic<const std::string*> g_in_place_line{nullptr};

void on_in_place_limit(int) {
  const std::string* line = g_in_place_line.load(std::memory_order_acquire);
  if (line == nullptr) return;  // the test ended just in time
  (void)rt::detail::write_to_stderr(line->data(), line->size());
  // Nothing that takes a lock: the run's thread may hold any of them.
  for (;;) ::syscall(SYS_exit_group, 101);
}

// Keeps the hard time limit of a test run in place by a timer whose signal
// ends the process at the deadline; disarmed when the test ends in time.
// Without a timer to be had the test runs unguarded, as before there were
// limits.
class InPlaceGuard {
 public:
  InPlaceGuard(const HardLimit& limit, std::string_view name)
      : line_("error: test `" + std::string(name) + "` exceeded its time limit of " +
              std::to_string(limit.seconds) +
              " s while it ran on the run's own thread (no thread could be had for it); "
              "the run cannot go on\n") {
    struct sigaction action {};
    action.sa_handler = &on_in_place_limit;
    ::sigemptyset(&action.sa_mask);
    if (::sigaction(signal_, &action, &previous_) != 0) return;
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = signal_;
    if (::timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) {
      (void)::sigaction(signal_, &previous_, nullptr);
      return;
    }
    g_in_place_line.store(&line_, std::memory_order_release);
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(
        limit.deadline.time_since_epoch());
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(since.count() / 1000000000);
    when.it_value.tv_nsec = static_cast<long>(since.count() % 1000000000);
    if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
    (void)::timer_settime(timer_, TIMER_ABSTIME, &when, nullptr);
    armed_ = true;
  }
  InPlaceGuard(const InPlaceGuard&) = delete;
  InPlaceGuard& operator=(const InPlaceGuard&) = delete;
  ~InPlaceGuard() {
    if (!armed_) return;
    g_in_place_line.store(nullptr, std::memory_order_release);
    (void)::timer_delete(timer_);
    // A signal already on its way finds no line and does nothing.
    (void)::sigaction(signal_, &previous_, nullptr);
  }

 private:
  // A real-time signal, held only while the test runs.
  const int signal_ = SIGRTMIN + 3;
  std::string line_;
  struct sigaction previous_ {};
  timer_t timer_{};
  bool armed_ = false;
};

// Starts `run` on a fresh thread named `name`. When no thread can be had
// just now (EAGAIN), `run` runs here, to completion, under the hard time
// limit if there is one, unless `no_thread` is given: then nothing runs and
// `*no_thread` is set.
std::optional<rt::Thread> start_own_thread(std::string_view name, std::size_t stack_size,
                                           const std::function<void()>& run, bool* no_thread,
                                           const std::optional<HardLimit>& limit) {
  rt::PreparedThread prepared = rt::prepare_thread(std::string(name), stack_size, run);
  const int err = prepared.start.run();
  if (err == 0) return std::move(prepared.thread);
  if (err == EAGAIN || err == EWOULDBLOCK) {
    if (no_thread != nullptr) {
      *no_thread = true;
      return std::nullopt;
    }
    std::optional<InPlaceGuard> guard;
    if (limit) guard.emplace(*limit, name);
    run();
    return std::nullopt;
  }
  rt::fail_process("failed to spawn thread to run test: " + rt::os_error(err).message);
}

}  // namespace

std::optional<rt::Thread> start_test(const ExecutionSettings& settings, bool force_ignore,
                                     std::uint64_t test_id, TestEntry entry,
                                     const ResultSender& queue, bool* no_thread,
                                     rt::CaptureTarget* output, rt::ThreadMaker* maker,
                                     std::optional<HardLimit> limit) {
  if (force_ignore || entry.registration.ignore) {
    send_result(*queue, test_id, entry, outcome::Ignored{}, std::nullopt, {});
    return std::nullopt;
  }
  if (settings.measure_benchmarks && entry.is_benchmark()) {
    if (!limit) {
      run_benchmark(settings.capture, test_id, entry, *queue);
      return std::nullopt;
    }
    // With a hard time limit, on a thread of its own, named after it: one
    // that never ends is left behind there as a test is, where on the run's
    // thread it would hold up the run for good.
    rt::CaptureTarget buffer = settings.capture ? std::make_shared<rt::CaptureBuffer>() : nullptr;
    if (output != nullptr) *output = buffer;
    return start_own_thread(entry.registration.name, settings.stack_size,
                            [capture = settings.capture, test_id, entry, queue, buffer] {
                              run_benchmark(capture, test_id, entry, *queue, buffer);
                            },
                            nullptr, limit);
  }

  const TestJob job{.entry = entry,
                    .test_id = test_id,
                    .capture = settings.capture,
                    .time_options = settings.time_options,
                    .queue = queue,
                    .buffer = settings.capture ? std::make_shared<rt::CaptureBuffer>() : nullptr};
  if (output != nullptr) *output = job.buffer;
  std::string name(entry.registration.name);
  const std::size_t stack_size = settings.stack_size;
  if (maker != nullptr) {
    // The queue outlives the failure's report: the job holds it, and the
    // thread's body (with the job) goes only after `if_not_made` has run.
    ResultQueue* const notices = queue.get();
    rt::PreparedThread prepared = rt::prepare_thread(
        std::move(name), stack_size, [job] { job.run(); },
        [notices, test_id](int err) { notices->send(NotStarted{test_id, err}); });
    maker->make(std::move(prepared.start));
    return std::move(prepared.thread);
  }

  return start_own_thread(entry.registration.name, stack_size, [job] { job.run(); }, no_thread, limit);
}

void join_worker(std::optional<rt::Thread>& worker, FinishedTest& result, JoinWait wait) {
  if (!worker) return;
  bool abnormal = false;
  switch (wait) {
    case JoinWait::Body:
      abnormal = worker->wait_body_end();
      worker.reset();
      break;
    case JoinWait::Fully:
      abnormal = worker->join();
      worker.reset();
      break;
  }
  if (abnormal) result.outcome = after_abnormal_end(std::move(result.outcome));
}

RunCapture::RunCapture(bool capture) : capture_(capture) {
  if (!capture_) return;
  g_previous_hook.store(rt::set_report_hook(&flush_capture_then_report));
  rt::set_capture_inheritance(true);
}

RunCapture::~RunCapture() {
  if (!capture_) return;
  rt::set_report_hook(g_previous_hook.load());
  rt::set_capture_inheritance(false);
}

}  // namespace vorn::runner
