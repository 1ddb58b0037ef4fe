// Selection, order and the run loop.
#include "runner/execution.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <string>
#include <utility>

namespace vorn::runner {

// ---------------------------------------------------------------------------
// Result queue

// The run loop is the only receiver; a sender wakes it only when it sleeps.

// A held test's events: its result, and what the worker that ran it sends
// (its result and the note of the test it started), all kept back until the
// held test's own note goes out. So the events of one chain of workers come
// strictly in turn, a start then its end, and at most as many tests as there
// are chains are ever seen running at once.

void ResultQueue::send(FinishedTest result) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;  // the run is over; `result` is dropped outside the lock
    const std::uint64_t id = result.test_id;
    post(id, Event(std::in_place_index<1>, std::move(result)));
    wake = waiting_;
  }
  if (wake) ready_.notify_one();
}

void ResultQueue::send_note(std::optional<FinishedTest> first, WorkerNote note,
                            std::optional<std::uint64_t> after) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    if (first && !after) after = first->test_id;
    if (Held* held = after ? held_for(*after) : nullptr) {
      if (first) held->events.emplace_back(std::in_place_index<1>, std::move(*first));
      held->events.emplace_back(std::in_place_index<0>, std::move(note));
      return;  // the receiver wakes when `*after` is noted
    }
    if (first) {
      const std::uint64_t own = first->test_id;
      post(own, Event(std::in_place_index<1>, std::move(*first)));
    }
    const std::uint64_t id = note.test_id;
    post(id, Event(std::in_place_index<0>, std::move(note)));
    wake = waiting_;
  }
  if (wake) ready_.notify_one();
}

ResultQueue::Held* ResultQueue::held_for(std::uint64_t test_id) {
  for (Held& held : held_) {
    if (held.test_id == test_id) return &held;
  }
  return nullptr;
}

void ResultQueue::post(std::uint64_t test_id, Event event) {
  if (event.index() == 1) {
    if (Held* held = held_for(test_id)) {
      held->events.push_back(std::move(event));
      return;
    }
    events_.push_back(std::move(event));
    ++results_;
    return;
  }
  events_.push_back(std::move(event));
  // The test is noted: what was kept back for it follows.
  for (std::size_t i = 0; i < held_.size(); ++i) {
    if (held_[i].test_id != test_id) continue;
    std::vector<Event> released = std::move(held_[i].events);
    if (i + 1 != held_.size()) held_[i] = std::move(held_.back());
    held_.pop_back();
    for (Event& e : released) {
      const std::uint64_t id = e.index() == 1 ? std::get<1>(e).test_id : std::get<0>(e).test_id;
      post(id, std::move(e));
    }
    return;
  }
}

void ResultQueue::hold(std::uint64_t test_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!closed_) held_.push_back(Held{test_id, {}});
}

namespace {

// Waits on `ready` until `available`, or until `deadline`; false when the
// deadline passed first.
template <class Available>
bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& ready, bool& waiting,
              const std::optional<std::chrono::steady_clock::time_point>& deadline,
              Available available) {
  while (!available()) {
    if (deadline && *deadline <= std::chrono::steady_clock::now()) return false;
    waiting = true;
    if (deadline) {
      const std::cv_status status = ready.wait_until(lock, *deadline);
      waiting = false;
      if (status == std::cv_status::timeout) return available();
    } else {
      ready.wait(lock);
      waiting = false;
    }
  }
  return true;
}

}  // namespace

std::optional<FinishedTest> ResultQueue::receive(
    std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!wait_for(lock, ready_, waiting_, deadline, [this] { return results_ != 0; })) {
    return std::nullopt;
  }
  auto it = events_.begin();
  while (it->index() != 1) ++it;
  FinishedTest result = std::move(std::get<1>(*it));
  events_.erase(it);
  --results_;
  return result;
}

std::optional<ResultQueue::Event> ResultQueue::receive_event(
    std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!wait_for(lock, ready_, waiting_, deadline, [this] { return !events_.empty(); })) {
    return std::nullopt;
  }
  Event event = std::move(events_.front());
  events_.pop_front();
  if (event.index() == 1) --results_;
  return event;
}

void ResultQueue::close() {
  std::deque<Event> dropped;
  std::vector<Held> dropped_held;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    dropped.swap(events_);
    dropped_held.swap(held_);
    results_ = 0;
  }
}

// ---------------------------------------------------------------------------
// Selection

namespace {

bool matches_any(std::string_view name, const std::vector<std::string>& filters, bool exact) {
  for (const std::string& filter : filters) {
    if (exact ? name == filter : name.find(filter) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

std::vector<TestEntry> select_tests(const RunOptions& options, std::span<const TestEntry> tests) {
  std::vector<TestEntry> selected;
  selected.reserve(tests.size());
  for (const TestEntry& entry : tests) {
    const TestRegistration& r = entry.registration;
    if (!options.filters.empty() && !matches_any(r.name, options.filters, options.exact)) continue;
    if (!options.skip.empty() && matches_any(r.name, options.skip, options.exact)) continue;
    if (options.exclude_expect_failure && r.expect_failure.mode != ExpectFailure::Mode::NotExpected)
      continue;
    switch (options.ignored_mode) {
      case IgnoredMode::Normal:
        selected.push_back(entry);
        break;
      case IgnoredMode::Include:
        selected.push_back(entry);
        selected.back().registration.ignore = false;
        break;
      case IgnoredMode::Only:
        if (!r.ignore) break;
        selected.push_back(entry);
        selected.back().registration.ignore = false;
        break;
    }
  }
  return selected;
}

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

// An entry of the run with its position in the selected list.
struct Scheduled {
  std::uint64_t id;
  TestEntry entry;
};

// The seed of a shuffle without a given one: the wall clock in nanoseconds
// since the Unix epoch, truncated to 64 bits.
std::uint64_t time_seed() {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  if (since_epoch.count() < 0) {
    rt::fail_thread("Failed to get system time: the system clock is " +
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

FinishedTest next_result(ResultQueue& queue) {
  std::optional<FinishedTest> result = queue.receive(std::nullopt);
  return std::move(*result);
}

// One test at a time; each still runs on its own worker.
rt::Result<void> run_sequential(const RunOptions& options, std::vector<Scheduled>& tests,
                                const EventSink& sink, ResultQueue& queue,
                                const ResultSender& sender, bool& stopped) {
  const bool force_ignore = !options.include_tests;
  for (Scheduled& test : tests) {
    VORN_TRY(sink(event::TestStarted{test.entry.registration}));
    std::optional<rt::Thread> worker =
        start_test(options, force_ignore, test.id, test.entry, sender);
    FinishedTest result = next_result(queue);
    join_worker(worker, result);
    const bool stop = options.fail_fast && is_failing(result.outcome);
    VORN_TRY(sink(event::TestFinished{std::move(result)}));
    if (stop) {
      stopped = true;
      return {};
    }
  }
  return {};
}

// The shared state of a parallel run. This thread starts the first `threads`
// tests; from then on the worker whose test is over starts the next test's
// thread itself, so that thread creation, the costliest part of a short test,
// proceeds on all the workers at once rather than one after another here.
// Each chain of workers keeps at most one test running, so at most `threads`
// run at once. A worker sends its own result and the note of the test it
// started together, once that test's thread exists: the run loop sees the
// end of one before the start of the other, and the test's own result (held
// back until then) after its start.
struct Chain : std::enable_shared_from_this<Chain> {
  Chain(const RunOptions& options, std::vector<Scheduled> tests, std::size_t id_count,
        ResultSender queue)
      : options(options),
        force_ignore(!options.include_tests),
        tests(std::move(tests)),
        queue(std::move(queue)),
        handles(id_count),
        handle_ready(new std::atomic<unsigned char>[id_count]()) {}

  const RunOptions options;
  const bool force_ignore;
  const std::vector<Scheduled> tests;  // in run order
  const ResultSender queue;

  std::atomic<std::size_t> next{0};  // into `tests`: the next test to start
  std::atomic<bool> stopped{false};
  // By test id: the worker of a started test, and whether its starter is
  // done with the slot (then the run loop alone touches it).
  std::vector<std::optional<rt::Thread>> handles;
  std::unique_ptr<std::atomic<unsigned char>[]> handle_ready;

  // Claims the next test to start, if any is left and the run goes on. A
  // worker's claim holds the test's result back until its note is sent.
  std::optional<std::size_t> claim(bool on_worker) {
    if (stopped.load(std::memory_order_acquire)) return std::nullopt;
    const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
    if (index >= tests.size()) return std::nullopt;
    if (on_worker) queue->hold(tests[index].id);
    return index;
  }

  // Starts the claimed test: true when it runs on a worker of its own (its
  // result comes later), false when it has already sent its result.
  rt::Result<bool> start(std::size_t index) {
    const Scheduled& test = tests[index];
    std::weak_ptr<Chain> self = weak_from_this();
    rt::Result<std::optional<rt::Thread>> started =
        try_start_test(options, force_ignore, test.id, test.entry, queue,
                       [self](std::optional<FinishedTest>& result) {
                         if (const std::shared_ptr<Chain> chain = self.lock()) {
                           chain->start_following(result);
                         }
                       });
    bool on_worker = false;
    if (started.ok() && started.value()) {
      handles[test.id] = std::move(started.value());
      on_worker = true;
    }
    handle_ready[test.id].store(1, std::memory_order_release);
    handle_ready[test.id].notify_one();
    if (!started.ok()) return started.error();
    return on_worker;
  }

  // On a worker whose test is over, with its result still to send: starts
  // tests until one runs on a worker of its own, and sends the result.
  void start_following(std::optional<FinishedTest>& own) {
    // With fail-fast, nothing starts after a failure.
    if (options.fail_fast && (!own || is_failing(own->outcome))) stop();
    const auto take_own = [&] {
      std::optional<FinishedTest> first = std::move(own);
      own.reset();
      return first;
    };
    // The test whose events this worker's next ones follow.
    std::optional<std::uint64_t> after;
    if (own) after = own->test_id;
    for (;;) {
      const std::optional<std::size_t> index = claim(true);
      if (!index) {
        // `own` is sent by the caller; nothing else waits for it.
        return;
      }
      const Scheduled& test = tests[*index];
      const bool has_thread = !(force_ignore || test.entry.registration.ignore ||
                                (options.run_benchmarks && test.entry.is_benchmark()));
      const auto note = [&](std::optional<std::string> spawn_error) {
        queue->send_note(take_own(), WorkerNote{.test_id = test.id, .spawn_error = std::move(spawn_error)},
                         after);
        after = test.id;
      };
      // A test without a thread sends its result at once: its note first.
      if (!has_thread) note(std::nullopt);
      rt::Result<bool> started = false;
      try {
        started = start(*index);
      } catch (const std::exception& e) {
        // No thread for this test, and none for its result.
        started = rt::Error{.message = std::string("failed to spawn thread to run test: ") + e.what(),
                            .os_code = 0};
      }
      if (!started.ok()) {
        note(started.error().message);
        return;
      }
      if (has_thread) note(std::nullopt);
      if (started.value()) return;
    }
  }

  // The worker of the test `id`, whose result has arrived (none when it ran
  // without one); waits the moment its starter may still need to store it.
  std::optional<rt::Thread> take_worker(std::uint64_t id) {
    handle_ready[id].wait(0, std::memory_order_acquire);
    std::optional<rt::Thread> worker = std::move(handles[id]);
    handles[id].reset();
    return worker;
  }

  void stop() { stopped.store(true, std::memory_order_release); }
};

// However the run loop ends, workers start nothing more.
struct StopOnExit {
  Chain& chain;
  ~StopOnExit() { chain.stop(); }
};

// Up to `threads` tests in flight; results in finishing order; a test still
// running `timing.running_long_after` after its start is reported once.
rt::Result<void> run_parallel(const RunOptions& options, std::vector<Scheduled>& scheduled,
                              std::size_t id_count, std::uint64_t threads, const EventSink& sink,
                              ResultQueue& queue, const ResultSender& sender,
                              const RunLoopTiming& timing, bool& stopped) {
  using Clock = std::chrono::steady_clock;
  struct Warning {
    std::uint64_t id;
    std::size_t index;  // into `tests`
    Clock::time_point at;
  };

  // Indexed by test_id; both belong to this thread alone. A test is
  // announced (1) until its result arrives (2).
  std::vector<unsigned char> in_flight(id_count, 0);
  std::vector<std::size_t> index_of(id_count, 0);
  for (std::size_t i = 0; i < scheduled.size(); ++i) index_of[scheduled[i].id] = i;
  const std::size_t total = scheduled.size();

  const auto chain = std::make_shared<Chain>(options, std::move(scheduled), id_count, sender);
  const StopOnExit stop_chain{*chain};
  const std::vector<Scheduled>& tests = chain->tests;
  std::deque<Warning> warnings;

  const auto announce = [&](std::size_t index, Clock::time_point now) -> rt::Result<void> {
    const Scheduled& test = tests[index];
    VORN_TRY(sink(event::TestStarted{test.entry.registration}));
    if (in_flight[test.id] == 0) {
      in_flight[test.id] = 1;
      warnings.push_back({test.id, index, now + timing.running_long_after});
    }
    return {};
  };

  // The first tests, one chain of workers each. A test started here that
  // needs no thread (or ran here for want of one) holds its place until its
  // result is passed on, and then this thread starts another.
  std::uint64_t places = 0;
  std::vector<unsigned char> holds_place(id_count, 0);
  const auto fill_places = [&]() -> rt::Result<void> {
    while (places < threads) {
      const std::optional<std::size_t> index = chain->claim(false);
      if (!index) break;
      VORN_TRY(announce(*index, Clock::now()));
      rt::Result<bool> started = chain->start(*index);
      if (!started.ok()) rt::fail_thread(started.error().message);
      ++places;
      if (!started.value()) holds_place[tests[*index].id] = 1;
    }
    return {};
  };
  VORN_TRY(fill_places());

  // Events received and not yet passed on, in order. A result is passed on
  // once its worker has been joined; the workers of later results are joined
  // as soon as they end, so that their stacks are free for the next tests
  // while an earlier worker is still on its way out.
  struct Pending {
    ResultQueue::Event event;
    std::optional<rt::Thread> worker;
    bool joined = true;
  };
  std::deque<Pending> pending;
  const auto try_join = [](Pending& p) {
    if (!p.joined) p.joined = try_join_worker(p.worker, std::get<FinishedTest>(p.event));
    return p.joined;
  };

  for (std::size_t finished = 0; finished < total;) {
    while (!pending.empty()) {
      Pending& front = pending.front();
      if (WorkerNote* note = std::get_if<WorkerNote>(&front.event)) {
        if (note->spawn_error) rt::fail_thread(*note->spawn_error);
        const std::size_t index = index_of[note->test_id];
        pending.pop_front();
        VORN_TRY(announce(index, Clock::now()));
        continue;
      }
      if (!try_join(front)) break;
      FinishedTest result = std::move(std::get<FinishedTest>(front.event));
      pending.pop_front();
      ++finished;
      const bool stop = options.fail_fast && is_failing(result.outcome);
      if (stop) chain->stop();
      const bool frees_place = holds_place[result.test_id] != 0;
      VORN_TRY(sink(event::TestFinished{std::move(result)}));
      if (stop) {
        stopped = true;
        return {};
      }
      if (frees_place) {
        --places;
        VORN_TRY(fill_places());
      }
    }
    if (finished == total) break;
    for (Pending& p : pending) (void)try_join(p);

    // A finished test can never be warned about: forget it now rather than
    // wake up for it later.
    while (!warnings.empty() && in_flight[warnings.front().id] != 1) warnings.pop_front();
    std::optional<Clock::time_point> deadline;
    if (!warnings.empty()) deadline = warnings.front().at;
    // With a worker on its way out, only what has come already.
    if (!pending.empty()) deadline = Clock::time_point::min();
    std::optional<ResultQueue::Event> event = queue.receive_event(deadline);
    const Clock::time_point now = Clock::now();
    while (!warnings.empty() && warnings.front().at <= now) {
      const Warning due = warnings.front();
      warnings.pop_front();
      if (in_flight[due.id] == 1) {
        VORN_TRY(sink(event::TestRunningLong{tests[due.index].entry.registration}));
      }
    }
    if (!event) {
      if (!pending.empty()) {
        // Nothing else to do: wait for the worker to end.
        Pending& front = pending.front();
        join_worker(front.worker, std::get<FinishedTest>(front.event));
        front.joined = true;
      }
      continue;
    }
    if (FinishedTest* result = std::get_if<FinishedTest>(&*event)) {
      in_flight[result->test_id] = 2;
      std::optional<rt::Thread> worker = chain->take_worker(result->test_id);
      const bool joined = !worker.has_value();
      pending.push_back({std::move(*event), std::move(worker), joined});
    } else {
      pending.push_back({std::move(*event), std::nullopt, true});
    }
  }
  return {};
}

}  // namespace

rt::Result<void> execute_run(const RunOptions& options, std::vector<TestEntry> tests,
                             const EventSink& sink, const RunLoopTiming& timing) {
  const std::size_t registered = tests.size();
  std::vector<TestEntry> selected = select_tests(options, tests);
  tests = {};

  // Number the survivors and split them into tests and measured benchmarks.
  std::vector<Scheduled> to_test;
  std::vector<Scheduled> to_bench;
  to_test.reserve(selected.size());
  for (std::size_t i = 0; i < selected.size(); ++i) {
    TestEntry& entry = selected[i];
    if (options.run_benchmarks && entry.is_benchmark()) {
      entry.registration.pad_name = true;
      to_bench.push_back({i, entry});
    } else {
      to_test.push_back({i, entry});
    }
  }
  const std::size_t count = selected.size();
  selected = {};

  VORN_TRY(sink(event::TestsFilteredOut{registered - count}));

  std::optional<std::uint64_t> seed = options.shuffle_seed;
  if (!seed && options.shuffle) seed = time_seed();
  VORN_TRY(sink(event::TestsSelected{count, seed}));

  std::uint64_t threads = options.test_threads ? *options.test_threads : default_thread_count();
  threads = std::max<std::uint64_t>(threads, 1);

  if (seed) {
    shuffle_list(*seed, to_test, [](const Scheduled& s) -> const TestRegistration& {
      return s.entry.registration;
    });
  }

  const ResultSender queue = std::make_shared<ResultQueue>();
  const CloseOnExit close_queue{*queue};
  bool stopped = false;
  if (threads == 1) {
    VORN_TRY(run_sequential(options, to_test, sink, *queue, queue, stopped));
  } else {
    VORN_TRY(run_parallel(options, to_test, count, threads, sink, *queue, queue, timing, stopped));
  }
  if (stopped) return {};

  // Benchmarks: one at a time on this thread, in selected order.
  for (Scheduled& bench : to_bench) {
    VORN_TRY(sink(event::TestStarted{bench.entry.registration}));
    std::optional<rt::Thread> worker = start_test(options, false, bench.id, bench.entry, queue);
    FinishedTest result = next_result(*queue);
    join_worker(worker, result);
    VORN_TRY(sink(event::TestFinished{std::move(result)}));
  }
  return {};
}

}  // namespace vorn::runner
