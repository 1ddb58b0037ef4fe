// Order and the run loop (selection is selection.cpp).
#include "vorn/runner/execution.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <utility>

#include "vorn/runner/build_protocol.hpp"
#include "vorn/runner/processor_count.hpp"
#include "vorn/runner/start_gate.hpp"
#include "vorn/rt/short_slice.hpp"

namespace vorn::runner {

// ---------------------------------------------------------------------------
// SipHash and the shuffle

namespace {

// Incremental SipHash-c-d over a stream of bytes.
class SipHasher {
 public:
  SipHasher(std::uint64_t k0, std::uint64_t k1, int c, int d)
      : v0_(k0 ^ 0x736f6d6570736575ULL),
        v1_(k1 ^ 0x646f72616e646f6dULL),
        v2_(k0 ^ 0x6c7967656e657261ULL),
        v3_(k1 ^ 0x7465646279746573ULL),
        c_(c),
        d_(d) {}

  void write(std::string_view bytes) {
    length_ += bytes.size();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    // Complete a pending partial word first.
    while (ntail_ != 0 && n != 0) {
      tail_ |= static_cast<std::uint64_t>(*p++) << (8 * ntail_);
      --n;
      if (++ntail_ == 8) {
        compress(tail_);
        tail_ = 0;
        ntail_ = 0;
      }
    }
    if (ntail_ != 0) return;  // all of `bytes` went into the partial word
    for (; n >= 8; n -= 8, p += 8) compress(load_le(p));
    for (std::size_t i = 0; i < n; ++i) tail_ |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    ntail_ = static_cast<int>(n);
  }

  void write_u64(std::uint64_t value) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    write(std::string_view(reinterpret_cast<const char*>(bytes), 8));
  }

  std::uint64_t finish() {
    compress(tail_ | ((length_ & 0xff) << 56));
    v2_ ^= 0xff;
    for (int i = 0; i < d_; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  static std::uint64_t load_le(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
  }

  void round() {
    v0_ += v1_;
    v1_ = std::rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = std::rotl(v0_, 32);
    v2_ += v3_;
    v3_ = std::rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = std::rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = std::rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = std::rotl(v2_, 32);
  }

  void compress(std::uint64_t m) {
    v3_ ^= m;
    for (int i = 0; i < c_; ++i) round();
    v0_ ^= m;
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  int ntail_ = 0;
  std::uint64_t length_ = 0;
  int c_, d_;
};

// The shuffle over any list whose elements have a registration.
template <class T, class RegistrationOf>
void shuffle_list(std::uint64_t seed, std::vector<T>& list, RegistrationOf registration_of) {
  const std::size_t n = list.size();
  SipHasher list_hasher(0, 0, 1, 3);
  list_hasher.write_u64(n);
  for (const T& item : list) {
    const TestRegistration& r = registration_of(item);
    list_hasher.write_u64(2);
    list_hasher.write(r.name);
    list_hasher.write(std::string_view("\xff", 1));
    list_hasher.write_u64(r.pad_name ? 1 : 0);
  }
  const std::uint64_t list_hash = list_hasher.finish();

  std::uint64_t state = seed;
  for (std::size_t i = 0; i < n; ++i) {
    SipHasher step(0, 0, 1, 3);
    step.write_u64(state);
    step.write_u64(list_hash);
    state = step.finish();
    const std::size_t j = i + static_cast<std::size_t>(state % (n - i));
    if (i != j) std::swap(list[i], list[j]);
  }
}

}  // namespace

std::uint64_t siphash(std::string_view bytes, std::uint64_t k0, std::uint64_t k1,
                      int compression_rounds, int finalization_rounds) {
  SipHasher hasher(k0, k1, compression_rounds, finalization_rounds);
  hasher.write(bytes);
  return hasher.finish();
}

std::uint64_t siphash13(std::string_view bytes) { return siphash(bytes, 0, 0, 1, 3); }

void shuffle_order(std::uint64_t seed, std::vector<TestEntry>& tests) {
  shuffle_list(seed, tests, [](const TestEntry& e) -> const TestRegistration& {
    return e.registration;
  });
}

// ---------------------------------------------------------------------------
// The run loop

namespace {

// An entry of the run with its position in the selected list (which holds
// the entry, and outlives the run loop).
struct Scheduled {
  std::uint64_t id;
  TestEntry* entry;
};

// The seed of a shuffle without a given one: the wall clock in nanoseconds
// since the Unix epoch, truncated to 64 bits.
std::uint64_t time_seed() {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  if (since_epoch.count() < 0) {
    rt::fail_process("Failed to get system time: the system clock is " +
                     std::to_string(-since_epoch.count()) + " ns before the Unix epoch");
  }
  return static_cast<std::uint64_t>(since_epoch.count());
}

// Closes the queue however the run ends, so that workers left running drop
// their late results at once.
struct CloseOnExit {
  ResultQueue& queue;
  ~CloseOnExit() { queue.close(); }
};

using Clock = std::chrono::steady_clock;

// Processors from which on threads of the run's own make the tests' threads.
constexpr std::uint64_t kProcessorsForMakers = 8;
// Test threads in flight per thread maker, and the most makers: making a
// thread takes a maker 25-45 us (the more makers, the more they contend in
// the kernel), a trivial test's turn through the run loop 5-10 us, so four
// keep 15 slots busy; more only spin and contend.
constexpr std::uint64_t kTestsPerMaker = 4;
constexpr std::uint64_t kMostMakers = 4;

// A test's hard time limit in seconds: its own, else the run's; 0 for none.
std::uint64_t time_limit_of(const RunOptions& options, const TestRegistration& r) {
  if (r.timeout_seconds != 0) return r.timeout_seconds;
  return options.test_timeout.value_or(0);
}

// When a test started at `start` runs out of time; none without a limit.
std::optional<Clock::time_point> time_limit_deadline(const RunOptions& options,
                                                      const TestRegistration& r,
                                                      Clock::time_point start) {
  const std::uint64_t seconds = time_limit_of(options, r);
  if (seconds == 0) return std::nullopt;
  // Beyond any run's length: no limit in effect.
  if (seconds > 100ull * 365 * 24 * 3600) return std::nullopt;
  return start + std::chrono::seconds(seconds);
}

// What a test run in place is held to: its limit and deadline, if any.
std::optional<HardLimit> hard_limit(const RunOptions& options, const TestRegistration& r,
                                    const std::optional<Clock::time_point>& deadline) {
  if (!deadline) return std::nullopt;
  return HardLimit{.seconds = time_limit_of(options, r), .deadline = *deadline};
}

// The result of a test still running past its limit: failed, with the output
// it has captured so far. Its thread cannot be stopped, only left behind, and
// what it prints from now on is dropped.
FinishedTest timed_out(const RunOptions& options, const Scheduled& test,
                       const rt::CaptureTarget& output, Clock::duration ran) {
  FinishedTest result;
  result.test_id = test.id;
  result.registration = test.entry->registration;
  result.outcome = outcome::FailedWithMessage{
      "test exceeded its time limit of " +
      std::to_string(time_limit_of(options, test.entry->registration)) + " s"};
  if (options.time_options) result.exec_time = std::chrono::duration_cast<Duration>(ran);
  if (output) result.captured_output = output->take_final();
  return result;
}

// Tests whose time ran out and whose threads were left behind, in the order
// they ran out; one leaves the list when its late result comes (and is
// dropped).
struct Abandoned {
  std::vector<std::pair<std::uint64_t, std::string_view>> tests;

  void add(std::uint64_t id, std::string_view name) { tests.emplace_back(id, name); }
  // True for the late result of an abandoned test.
  bool drop(const FinishedTest& result) { return drop(result.test_id); }
  bool drop(std::uint64_t id) {
    for (auto it = tests.begin(); it != tests.end(); ++it) {
      if (it->first == id) {
        tests.erase(it);
        return true;
      }
    }
    return false;
  }
};

// Names, on standard error, the tests whose threads still run as the run
// ends: the process ends without waiting for them.
void name_abandoned(const Abandoned& abandoned) {
  if (abandoned.tests.empty()) return;
  std::string names;
  for (const auto& [id, name] : abandoned.tests) {
    if (!names.empty()) names += ", ";
    names += "`";
    names += name;
    names += "`";
  }
  const bool one = abandoned.tests.size() == 1;
  rt::print_err("error: " + std::string(one ? "test " : "tests ") + names +
                (one ? " was" : " were") + " still running when the run ended; " +
                (one ? "its thread was" : "their threads were") + " abandoned\n");
}

// Starts one test (or benchmark) and waits for its result, or for its hard
// time limit: then it has failed and its thread is left behind.
FinishedTest run_one(const RunOptions& options, const ExecutionSettings& settings,
                     bool force_ignore, const Scheduled& test, ResultQueue& queue,
                     const ResultSender& sender, Abandoned& abandoned) {
  const Clock::time_point start = Clock::now();
  const std::optional<Clock::time_point> deadline =
      time_limit_deadline(options, test.entry->registration, start);
  rt::CaptureTarget output;
  std::optional<rt::Thread> worker =
      start_test(settings, force_ignore, test.id, *test.entry, sender, nullptr, &output, nullptr,
                 hard_limit(options, test.entry->registration, deadline));
  std::optional<FinishedTest> received;
  while (!received) {
    received = queue.receive(deadline);
    if (!received) break;
    if (abandoned.drop(*received)) received.reset();
  }
  if (!received) {
    received = timed_out(options, test, output, Clock::now() - start);
    abandoned.add(test.id, test.entry->registration.name);
    worker.reset();
  }
  FinishedTest result = std::move(*received);
  join_worker(worker, result);
  return result;
}

// One test at a time; each still runs on its own worker.
rt::Result<void> run_sequential(const RunOptions& options, const ExecutionSettings& settings,
                                std::vector<Scheduled>& tests, const EventSink& sink,
                                ResultQueue& queue, const ResultSender& sender,
                                Abandoned& abandoned, bool& stopped) {
  const bool force_ignore = !options.include_tests;
  for (Scheduled& test : tests) {
    VORN_TRY(sink(event::TestStarted{test.entry->registration}));
    FinishedTest result =
        run_one(options, settings, force_ignore, test, queue, sender, abandoned);
    const bool stop = options.fail_fast && is_failing(result.outcome);
    VORN_TRY(sink(event::TestFinished{std::move(result)}));
    if (stop) {
      stopped = true;
      return {};
    }
  }
  return {};
}

// The order in which a parallel run starts `tests`: with no test marked
// serial, as they are. Tests that run no body (ignored, or all of them when
// `force_ignore`) overlap nothing.
StartGate start_gate(const std::vector<Scheduled>& tests, bool force_ignore) {
  std::vector<Serial> serial;
  if (!force_ignore) {
    for (std::size_t i = 0; i < tests.size(); ++i) {
      const TestRegistration& r = tests[i].entry->registration;
      if (r.serial.is_parallel() || r.ignore) continue;
      if (serial.empty()) serial.resize(tests.size());
      serial[i] = r.serial;
    }
  }
  if (serial.empty()) return StartGate(tests.size());
  return StartGate(serial);
}

// Up to `threads` tests in flight; results in finishing order; a test still
// running `timing.running_long_after` after its start is reported once.
// Tests marked serial start as `StartGate` says (see there).
//
// Threads. Making a thread is the costliest step of a small test (25-45 us,
// most of it in the kernel), so with enough processors this thread makes
// none: it prepares each test's thread (name, stack size, body, capture) and
// hands its start to a `rt::ThreadMaker`, a few threads of the run's own
// that make the threads in the order handed, while this one goes on with the
// next result. The threads of finished tests simply end.
//
// No slot is refilled early: the slots stay this thread's alone, a start is
// handed over only while `running < threads`, and `running` drops only in
// `finish`, whose callers come back to the start loop only after the sink has
// handled the finished test's `TestFinished`, whatever the makers do.
//
// Nothing hangs: the makers wait for nothing but starts (a start handed
// over while all of them sleep wakes one; see `ThreadMaker::make`), and this
// thread waits for a maker only where it lets go of a handle whose start a
// maker may not have run yet (a test out of time), which the makers get to
// without this thread. Each test handed over yields exactly one message: its
// result or, should its maker fail to make the thread (EAGAIN included), a
// `NotStarted`, upon which the test is started here as below (with the usual
// EAGAIN fallback). When the run ends early, the starts not yet taken are
// dropped, which tells their handles; so the maker is declared after the
// handles and goes first.
//
// With few processors (`makers` false) this thread makes every thread
// itself: there the makers would take turns with the tests and this thread
// on the same processors, and every turn is a wake-up in the way of the
// next test.
rt::Result<void> run_parallel(const RunOptions& options, const ExecutionSettings& settings,
                              std::vector<Scheduled>& tests,
                              std::size_t id_count, std::uint64_t threads, const EventSink& sink,
                              ResultQueue& queue, const ResultSender& sender,
                              const RunLoopTiming& timing, Abandoned& abandoned, bool& stopped) {
  const bool makers = timing.thread_makers.value_or(available_processors().value_or(1) >=
                                                     kProcessorsForMakers);
  // This thread wakes for every result. (Taken before the makers are made:
  // they start with the usual slice and take a short one of their own.)
  const rt::ShortSlice short_slice;
  struct Warning {
    std::uint64_t id;
    std::size_t index;  // into `tests`
    Clock::time_point at;
  };

  const bool force_ignore = !options.include_tests;
  // Indexed by test_id; all belong to this thread alone. Handles left here
  // when the run stops early are let go by their destructors.
  std::vector<std::optional<rt::Thread>> workers(id_count);
  std::vector<unsigned char> in_flight(id_count, 0);
  std::vector<std::size_t> index_of(id_count, 0);  // into `tests`
  std::deque<Warning> warnings;
  // Tests in flight with a hard time limit: (when it runs out, index into
  // `tests`), soonest first; with what each needs when its time runs out.
  std::set<std::pair<Clock::time_point, std::size_t>> limits;
  std::vector<std::optional<Clock::time_point>> deadlines(id_count);
  std::vector<Clock::time_point> started(id_count);
  std::vector<rt::CaptureTarget> outputs(id_count);
  // Tests in flight whose maker could not make their thread: started here.
  std::deque<std::size_t> restart;
  std::uint64_t running = 0;
  StartGate gate = start_gate(tests, force_ignore);
  // After `workers`: it goes first, and the starts it drops tell their
  // handles before those go.
  std::optional<rt::ThreadMaker> maker;
  if (makers) maker.emplace(std::clamp<std::uint64_t>(threads / kTestsPerMaker, 1, kMostMakers));

  // The end of one test: its worker joined, its result reported. True when
  // fail-fast ends the run.
  const auto finish = [&](FinishedTest result, JoinWait wait) -> rt::Result<bool> {
    const std::uint64_t id = result.test_id;
    in_flight[id] = 0;
    --running;
    gate.release(index_of[id]);
    if (deadlines[id]) {
      limits.erase(limits.lower_bound({*deadlines[id], 0}));
      deadlines[id].reset();
    }
    outputs[id].reset();
    join_worker(workers[id], result, wait);
    const bool stop = options.fail_fast && is_failing(result.outcome);
    VORN_TRY(sink(event::TestFinished{std::move(result)}));
    return stop;
  };

  // Starts a test in flight on a thread made here. Without a thread to be
  // had (EAGAIN), the tests that finished are what holds the threads and
  // stacks: their results are handled now, their threads joined and their
  // stacks returned, and the start is tried again. Only when none has
  // finished does the test run here. True when fail-fast ends the run.
  const auto start_here = [&](std::size_t index) -> rt::Result<bool> {
    Scheduled& test = tests[index];
    for (;;) {
      bool no_thread = false;
      workers[test.id] = start_test(settings, force_ignore, test.id, *test.entry, sender,
                                    &no_thread, &outputs[test.id]);
      if (!no_thread) return false;
      bool freed = false;
      while (std::optional<WorkerMessage> message = queue.receive_message(Clock::now())) {
        freed = true;
        if (NotStarted* notice = std::get_if<NotStarted>(&*message)) {
          // Its maker could not make its thread. The test starts later.
          workers[notice->test_id].reset();
          if (abandoned.drop(notice->test_id) || !in_flight[notice->test_id]) continue;
          restart.push_back(index_of[notice->test_id]);
          continue;
        }
        FinishedTest& done = std::get<FinishedTest>(*message);
        // (A test whose time ran out has ended after all: its stack is
        // taken back when the next one is made.)
        if (abandoned.drop(done)) continue;
        const rt::Result<bool> stop = finish(std::move(done), JoinWait::Fully);
        VORN_TRY(stop);
        if (stop.value()) return true;
      }
      if (!freed) {
        workers[test.id] =
            start_test(settings, force_ignore, test.id, *test.entry, sender, nullptr,
                       &outputs[test.id], nullptr,
                       hard_limit(options, test.entry->registration, deadlines[test.id]));
        return false;
      }
    }
  };

  while (!gate.all_taken() || running > 0) {
    while (!restart.empty()) {
      const std::size_t index = restart.front();
      restart.pop_front();
      const rt::Result<bool> stop = start_here(index);
      VORN_TRY(stop);
      if (stop.value()) {
        stopped = true;
        return {};
      }
    }
    while (running < threads) {
      const std::optional<std::size_t> taken = gate.take();
      if (!taken) break;
      const std::size_t index = *taken;
      Scheduled& test = tests[index];
      const Clock::time_point warn_at = Clock::now() + timing.running_long_after;
      VORN_TRY(sink(event::TestStarted{test.entry->registration}));
      in_flight[test.id] = 1;
      index_of[test.id] = index;
      ++running;
      started[test.id] = Clock::now();
      deadlines[test.id] = time_limit_deadline(options, test.entry->registration, started[test.id]);
      if (deadlines[test.id]) limits.insert({*deadlines[test.id], index});
      if (maker) {
        workers[test.id] = start_test(settings, force_ignore, test.id, *test.entry, sender,
                                      nullptr, &outputs[test.id], &*maker);
      } else {
        const rt::Result<bool> stop = start_here(index);
        VORN_TRY(stop);
        if (stop.value()) {
          stopped = true;
          return {};
        }
      }
      warnings.push_back({test.id, index, warn_at});
    }

    std::optional<WorkerMessage> message;
    bool ran_out = false;
    for (;;) {
      // A finished test can never be warned about: forget it now rather than
      // wake up for it later.
      while (!warnings.empty() && !in_flight[warnings.front().id]) warnings.pop_front();
      std::optional<Clock::time_point> deadline;
      if (!warnings.empty()) deadline = warnings.front().at;
      if (!limits.empty() && (!deadline || limits.begin()->first < *deadline))
        deadline = limits.begin()->first;
      message = queue.receive_message(deadline);
      const Clock::time_point now = Clock::now();
      while (!warnings.empty() && warnings.front().at <= now) {
        const Warning due = warnings.front();
        warnings.pop_front();
        if (in_flight[due.id]) {
          VORN_TRY(sink(event::TestRunningLong{tests[due.index].entry->registration}));
        }
      }
      // Out of time: failed, and the thread left behind; its slot is free.
      while (!message && !limits.empty() && limits.begin()->first <= now) {
        const Scheduled& test = tests[limits.begin()->second];
        FinishedTest failed = timed_out(options, test, outputs[test.id], now - started[test.id]);
        abandoned.add(test.id, test.entry->registration.name);
        workers[test.id].reset();
        ran_out = true;
        const rt::Result<bool> stop = finish(std::move(failed), JoinWait::Body);
        VORN_TRY(stop);
        if (stop.value()) {
          stopped = true;
          return {};
        }
      }
      if (message || ran_out) break;
    }
    if (!message) continue;
    if (NotStarted* notice = std::get_if<NotStarted>(&*message)) {
      workers[notice->test_id].reset();
      // (Unless its time ran out meanwhile: then it has been reported.)
      if (!abandoned.drop(notice->test_id) && in_flight[notice->test_id])
        restart.push_back(index_of[notice->test_id]);
      continue;
    }
    FinishedTest& result = std::get<FinishedTest>(*message);
    // The late result of a test whose time ran out is dropped.
    if (abandoned.drop(result)) continue;

    const rt::Result<bool> stop =
        finish(std::move(result), JoinWait::Body);
    VORN_TRY(stop);
    if (stop.value()) {
      stopped = true;
      return {};
    }
  }
  return {};
}

}  // namespace

rt::Result<void> execute_run(const RunOptions& options, std::vector<TestEntry> tests,
                             const EventSink& sink, const RunLoopTiming& timing,
                             std::size_t left_out) {
  const std::size_t registered = tests.size() + left_out;
  // (Selected in place: a run of many tests copies no entry.)
  std::vector<TestEntry> selected = select_tests(options, std::move(tests));
  // One shard of the selection, dealt before any shuffle so that membership
  // never depends on the seed; the rest counts as filtered out.
  if (options.shard) selected = deal_shard(*options.shard, std::move(selected));

  // Number the survivors and split them into tests and measured benchmarks.
  std::vector<Scheduled> to_test;
  std::vector<Scheduled> to_bench;
  to_test.reserve(selected.size());
  for (std::size_t i = 0; i < selected.size(); ++i) {
    TestEntry& entry = selected[i];
    if (options.run_benchmarks && entry.is_benchmark()) {
      entry.registration.pad_name = true;
      to_bench.push_back({i, &entry});
    } else {
      to_test.push_back({i, &entry});
    }
  }
  const std::size_t count = selected.size();

  VORN_TRY(sink(event::TestsFilteredOut{registered - count}));

  std::optional<std::uint64_t> seed = options.shuffle_seed;
  if (!seed && options.shuffle) seed = time_seed();
  VORN_TRY(sink(event::TestsSelected{count, seed}));

  const std::uint64_t threads = std::max<std::uint64_t>(options.test_threads.value_or(1), 1);

  if (seed) {
    shuffle_list(*seed, to_test, [](const Scheduled& s) -> const TestRegistration& {
      return s.entry->registration;
    });
  }

  const ExecutionSettings settings = ExecutionSettings::of(options);
  const ResultSender queue = std::make_shared<ResultQueue>();
  const CloseOnExit close_queue{*queue};
  bool stopped = false;
  // However the run ends, the tests left running past their limits are named.
  struct NameAbandoned {
    Abandoned tests;
    ~NameAbandoned() { name_abandoned(tests); }
  } abandoned;
  if (threads == 1) {
    VORN_TRY(run_sequential(options, settings, to_test, sink, *queue, queue, abandoned.tests,
                            stopped));
  } else {
    VORN_TRY(run_parallel(options, settings, to_test, count, threads, sink, *queue, queue, timing,
                          abandoned.tests, stopped));
  }
  if (stopped) return {};

  // Benchmarks: one at a time, in selected order, on this thread (or, with a
  // hard time limit, on one of their own while this one waits).
  for (Scheduled& bench : to_bench) {
    VORN_TRY(sink(event::TestStarted{bench.entry->registration}));
    FinishedTest result = run_one(options, settings, false, bench, *queue, queue, abandoned.tests);
    // As every benchmark, one out of time has no execution time.
    result.exec_time.reset();
    VORN_TRY(sink(event::TestFinished{std::move(result)}));
  }
  return {};
}

}  // namespace vorn::runner
