// Threads made by other threads: a thread prepared on one thread and made by
// another that has finished its own body is as fresh as one made directly.
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <pthread.h>

#include "vorn/rt/thread.hpp"
#include "vorn/test.hpp"

namespace rt::thread_hand_on {

namespace rt = vorn::rt;

namespace {

thread_local int t_runs = 0;

struct Seen {
  std::string name;
  int runs_before = -1;  // thread-locals start afresh: 0
  std::size_t stack = 0;
};

void observe(Seen& seen) {
  seen.name = std::string(rt::current_thread_name());
  seen.runs_before = t_runs++;
  pthread_attr_t attr;
  if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return;
  void* low = nullptr;
  (void)::pthread_attr_getstack(&attr, &low, &seen.stack);
  (void)::pthread_attr_destroy(&attr);
}

}  // namespace

// A chain: each thread, once through with its body, makes the next one,
// prepared here; the handle of each is here before the thread exists.
VORN_TEST(a_thread_made_by_a_finished_thread_is_fresh_named_and_of_the_size_asked) {
  constexpr std::size_t kSize = 512 * 1024;
  for (std::size_t stack : {kSize, 3 * kSize}) {
    std::vector<Seen> seen(40);
    rt::PreparedThread first =
        rt::prepare_thread("hand_on::t0", stack, [&s = seen[0]] { observe(s); }, true);
    VORN_ASSERT_EQ(first.start.run(), 0);
    rt::Thread previous = std::move(first.thread);
    for (std::size_t i = 1; i < seen.size(); ++i) {
      VORN_ASSERT(!previous.wait_body());
      rt::PreparedThread next = rt::prepare_thread(
          "hand_on::t" + std::to_string(i), stack, [&s = seen[i]] { observe(s); }, true);
      previous.hand_on(std::move(next.start));
      previous = std::move(next.thread);
    }
    VORN_ASSERT(!previous.join());
    for (std::size_t i = 0; i < seen.size(); ++i) {
      VORN_ASSERT_EQ(seen[i].name, "hand_on::t" + std::to_string(i));
      VORN_ASSERT_EQ(seen[i].runs_before, 0);
      VORN_ASSERT(seen[i].stack >= stack);
    }
  }
}

// An abnormal end shows while the handle is kept; a start that cannot be
// made, or is dropped, is reported to whoever prepared it, on the thread
// that meets it; handles let go in any way end their threads.
VORN_TEST(a_handed_on_start_that_fails_is_reported_and_every_way_of_letting_go_ends_the_thread) {
  rt::PreparedThread thrower = rt::prepare_thread("hand_on::throws", 256 * 1024, [] { throw 7; }, true);
  VORN_ASSERT_EQ(thrower.start.run(), 0);
  VORN_ASSERT(thrower.thread.wait_body());
  VORN_ASSERT(thrower.thread.wait_body());  // kept: asked again, the same

  std::atomic<int> failed{0};
  std::atomic<bool> ran{false};
  std::atomic<bool> on_maker{false};
  const pthread_t self = ::pthread_self();
  rt::PreparedThread impossible = rt::prepare_thread(
      "hand_on::huge", std::size_t{1} << 62, [&] { ran = true; }, true, [&](int err) {
        failed = err;
        on_maker = ::pthread_equal(::pthread_self(), self) == 0;
      });
  thrower.thread.hand_on(std::move(impossible.start));
  VORN_ASSERT(!impossible.thread.wait_body());
  VORN_ASSERT(!impossible.thread.join());
  VORN_ASSERT(failed.load() != 0);
  VORN_ASSERT(on_maker.load());
  VORN_ASSERT(!ran.load());

  int dropped = 0;
  {
    rt::PreparedThread never = rt::prepare_thread(
        "hand_on::never", 256 * 1024, [] {}, true, [&](int err) { dropped = err; });
  }
  VORN_ASSERT_EQ(dropped, ECANCELED);

  // Let go while it waits, joined while it waits, dropped before its body
  // ends: each ends (a hang here is the failure).
  for (int way = 0; way < 3; ++way) {
    for (int i = 0; i < 20; ++i) {
      std::optional<rt::PreparedThread> p(
          rt::prepare_thread("hand_on::waits", 256 * 1024, [] {}, true));
      VORN_ASSERT_EQ(p->start.run(), 0);
      if (way == 0) VORN_ASSERT(!p->thread.wait_body_end());
      if (way == 1) VORN_ASSERT(!p->thread.join());
      p.reset();
    }
  }
}

}  // namespace rt::thread_hand_on
