// The parallel run loop whose workers start the tests that follow theirs, the
// result queue's ordering of notes and held results, and the pooled thread
// stacks the workers run on.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <pthread.h>
#include <signal.h>

#include "rt/thread.hpp"
#include "runner/execution.hpp"
#include "runner/test.hpp"

namespace runner::chain {
namespace {

using vorn::TestEntry;
using vorn::TestResult;
using vorn::runner::FinishedTest;
using vorn::runner::ResultQueue;
using vorn::runner::RunEvent;
using vorn::runner::RunOptions;
using vorn::runner::WorkerNote;
namespace event = vorn::runner::event;
namespace outcome = vorn::runner::outcome;
namespace rt = vorn::rt;

FinishedTest finished(std::uint64_t id) {
  FinishedTest f;
  f.test_id = id;
  f.outcome = outcome::Passed{};
  return f;
}

// "n{id}" for a note, "r{id}" for a result, for everything queued now.
std::string drain(ResultQueue& queue) {
  std::string out;
  while (std::optional<ResultQueue::Event> e = queue.receive_event(std::chrono::steady_clock::now())) {
    if (auto* note = std::get_if<WorkerNote>(&*e)) {
      out += "n" + std::to_string(note->test_id) + " ";
    } else {
      out += "r" + std::to_string(std::get<FinishedTest>(*e).test_id) + " ";
    }
  }
  return out;
}

}  // namespace

VORN_TEST(a_held_result_follows_its_note_and_a_paired_result_precedes_it) {
  ResultQueue queue;
  queue.hold(7);
  queue.send(finished(7));  // the test finished before its starter noted it
  queue.send(finished(3));
  VORN_ASSERT_EQ(drain(queue), std::string("r3 "));
  queue.send_note(finished(5), WorkerNote{.test_id = 7, .spawn_error = {}});
  VORN_ASSERT_EQ(drain(queue), std::string("r5 n7 r7 "));

  // Held but not finished yet: the note goes first, the result when it comes.
  queue.hold(8);
  queue.send_note(std::nullopt, WorkerNote{.test_id = 8, .spawn_error = {}});
  queue.send(finished(8));
  VORN_ASSERT_EQ(drain(queue), std::string("n8 r8 "));

  // A worker whose own test is not noted yet: its result and the note paired
  // with it wait for that note, and so does what the next one sends.
  queue.hold(4);
  queue.hold(6);
  queue.send_note(finished(4), WorkerNote{.test_id = 6, .spawn_error = {}});
  queue.hold(11);
  queue.send_note(finished(6), WorkerNote{.test_id = 11, .spawn_error = {}});
  queue.send(finished(11));
  VORN_ASSERT_EQ(drain(queue), std::string(""));
  queue.send_note(finished(2), WorkerNote{.test_id = 4, .spawn_error = {}});
  VORN_ASSERT_EQ(drain(queue), std::string("r2 n4 r4 n6 r6 n11 r11 "));

  // `receive` passes notes by and takes results in order.
  queue.send_note(finished(1), WorkerNote{.test_id = 2, .spawn_error = {}});
  queue.send(finished(2));
  VORN_ASSERT_EQ(queue.receive(std::nullopt)->test_id, std::uint64_t{1});
  VORN_ASSERT_EQ(queue.receive(std::nullopt)->test_id, std::uint64_t{2});
  VORN_ASSERT_EQ(drain(queue), std::string("n2 "));

  // After close, held results and notes are dropped.
  queue.hold(9);
  queue.close();
  queue.send(finished(9));
  queue.send_note(std::nullopt, WorkerNote{.test_id = 9, .spawn_error = {}});
  VORN_ASSERT_EQ(drain(queue), std::string(""));
}

namespace {

std::atomic<int> g_running{0};
std::atomic<int> g_most{0};

TestResult counted() {
  const int now = ++g_running;
  int seen = g_most.load();
  while (now > seen && !g_most.compare_exchange_weak(seen, now)) {
  }
  --g_running;
  return TestResult::success();
}

TestResult fails() { return TestResult::failure("no"); }

struct Run {
  std::vector<RunEvent> events;
  std::vector<std::string> names;  // storage of the registrations' names
};

// Many short tests, some ignored; checks what every parallel run must keep.
void check_run(std::uint64_t threads, std::size_t count, bool fail_fast, std::size_t failing_at) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) names.push_back("chain::t" + std::to_string(i));
  std::vector<TestEntry> table;
  for (std::size_t i = 0; i < count; ++i) {
    TestEntry e;
    e.registration.name = names[i];
    e.registration.ignore = i % 7 == 3;
    e.test = i == failing_at ? &fails : &counted;
    table.push_back(e);
  }
  RunOptions options;
  options.test_threads = threads;
  options.fail_fast = fail_fast;
  g_most = 0;
  std::vector<RunEvent> events;
  const rt::Result<void> r = vorn::runner::execute_run(options, table, [&](RunEvent&& e) -> rt::Result<void> {
    events.push_back(std::move(e));
    return {};
  });
  VORN_ASSERT(r.ok());

  std::map<std::string, int> state;  // 1 started, 2 finished
  std::uint64_t in_flight = 0;
  std::uint64_t most = 0;
  std::size_t finishes = 0;
  bool failed_seen = false;
  for (const RunEvent& e : events) {
    if (auto* s = std::get_if<event::TestStarted>(&e)) {
      VORN_ASSERT(!failed_seen);  // with fail-fast nothing starts after the failure
      const std::string name(s->registration.name);
      VORN_ASSERT_EQ(state[name], 0);
      state[name] = 1;
      ++in_flight;
      if (in_flight > most) most = in_flight;
    } else if (auto* f = std::get_if<event::TestFinished>(&e)) {
      const std::string name(f->test.registration.name);
      VORN_ASSERT_EQ(state[name], 1);
      state[name] = 2;
      --in_flight;
      ++finishes;
      if (fail_fast && vorn::runner::is_failing(f->test.outcome)) failed_seen = true;
    }
  }
  VORN_ASSERT(most <= threads);
  VORN_ASSERT(g_most.load() <= static_cast<int>(threads));
  if (fail_fast) {
    VORN_ASSERT(failed_seen);
    VORN_ASSERT(std::holds_alternative<event::TestFinished>(events.back()));
  } else {
    VORN_ASSERT_EQ(finishes, count);
    VORN_ASSERT_EQ(in_flight, std::uint64_t{0});
  }
}

}  // namespace

VORN_TEST(parallel_runs_announce_each_start_before_its_result_and_keep_n_in_flight) {
  struct Case {
    std::uint64_t threads;
    std::size_t count;
    bool fail_fast;
    std::size_t failing_at;
  };
  const Case cases[] = {
      {2, 300, false, SIZE_MAX}, {4, 500, false, SIZE_MAX}, {16, 400, false, SIZE_MAX},
      {64, 50, false, SIZE_MAX}, {3, 200, true, 120},        {8, 400, true, 250},
  };
  for (const Case& c : cases) check_run(c.threads, c.count, c.fail_fast, c.failing_at);
}

namespace {

// Touches about `bytes` of stack.
__attribute__((noinline)) std::size_t dig(std::size_t bytes) {
  volatile char frame[16 * 1024];
  frame[0] = static_cast<char>(bytes);
  frame[sizeof frame - 1] = 1;
  if (bytes <= sizeof frame) return frame[0];
  return dig(bytes - sizeof frame) + frame[sizeof frame - 1];
}

}  // namespace

VORN_TEST(threads_on_reused_stacks_get_the_whole_size_and_an_alternate_signal_stack_apart) {
  constexpr std::size_t kSize = 1024 * 1024;
  for (int round = 0; round < 40; ++round) {
    std::atomic<bool> ok{false};
    auto spawned = rt::spawn_thread("chain::digger", kSize, [&] {
      pthread_attr_t attr;
      void* low = nullptr;
      std::size_t size = 0;
      if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return;
      (void)::pthread_attr_getstack(&attr, &low, &size);
      (void)::pthread_attr_destroy(&attr);
      stack_t alternate{};
      (void)::sigaltstack(nullptr, &alternate);
      const auto lo = reinterpret_cast<std::uintptr_t>(low);
      const auto sp = reinterpret_cast<std::uintptr_t>(alternate.ss_sp);
      const bool apart = sp + alternate.ss_size <= lo || sp >= lo + size;
      const bool has_alternate = (alternate.ss_flags & SS_DISABLE) == 0;
      // All of the stack below this frame is usable, on every reuse (deep
      // rounds alternate with shallow ones, whose stack may be the one a deep
      // round trimmed).
      const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
      if (round % 2 == 0 && here > lo + 128 * 1024) (void)dig(here - lo - 128 * 1024);
      ok = size >= kSize && apart && has_alternate;
    });
    VORN_ASSERT(spawned.ok());
    VORN_ASSERT(!spawned.value().join());
    VORN_ASSERT(ok.load());
  }

  // Threads dropped without a join leave their stacks to later ones.
  for (int i = 0; i < 200; ++i) {
    auto spawned = rt::spawn_thread("chain::dropped", 64 * 1024, [] {});
    VORN_ASSERT(spawned.ok());
  }
  std::atomic<int> ran{0};
  for (int i = 0; i < 50; ++i) {
    auto spawned = rt::spawn_thread("chain::after", 64 * 1024, [&] { ++ran; });
    VORN_ASSERT(spawned.ok());
    VORN_ASSERT(!spawned.value().join());
  }
  VORN_ASSERT_EQ(ran.load(), 50);
}

}  // namespace runner::chain
