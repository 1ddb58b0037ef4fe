// Threads made by a thread maker: a thread prepared on one thread and made by
// another is as fresh as one made directly, and every start handed over is
// either made or reported to whoever prepared it.
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <pthread.h>

#include "vorn/rt/thread.hpp"
#include "vorn/test.hpp"

namespace rt::thread_maker {

namespace rt = vorn::rt;

namespace {

thread_local int t_runs = 0;

struct Seen {
  std::string name;
  int runs_before = -1;  // thread-locals start afresh: 0
  std::size_t stack = 0;
  bool on_preparer = true;
};

void observe(Seen& seen, pthread_t preparer) {
  seen.name = std::string(rt::current_thread_name());
  seen.runs_before = t_runs++;
  seen.on_preparer = ::pthread_equal(::pthread_self(), preparer) != 0;
  pthread_attr_t attr;
  if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return;
  void* low = nullptr;
  (void)::pthread_attr_getstack(&attr, &low, &seen.stack);
  (void)::pthread_attr_destroy(&attr);
}

}  // namespace

// Prepared here, made by the makers; the handle of each is here before the
// thread exists, and waits for it like any other.
VORN_TEST(a_thread_made_by_a_maker_is_fresh_named_and_of_the_size_asked) {
  constexpr std::size_t kSize = 512 * 1024;
  const pthread_t self = ::pthread_self();
  for (const std::size_t makers : {std::size_t{1}, std::size_t{3}}) {
    for (const std::size_t stack : {kSize, 3 * kSize}) {
      std::vector<Seen> seen(40);
      std::vector<rt::Thread> threads;
      {
        rt::ThreadMaker maker(makers);
        for (std::size_t i = 0; i < seen.size(); ++i) {
          rt::PreparedThread p = rt::prepare_thread(
              "maker::t" + std::to_string(i), stack,
              [&s = seen[i], self] { observe(s, self); });
          maker.make(std::move(p.start));
          threads.push_back(std::move(p.thread));
        }
        for (std::size_t i = 0; i < threads.size(); i += 2) VORN_ASSERT(!threads[i].join());
        for (std::size_t i = 1; i < threads.size(); i += 2) VORN_ASSERT(!threads[i].wait_body_end());
      }
      for (std::size_t i = 0; i < seen.size(); ++i) {
        VORN_ASSERT_EQ(seen[i].name, "maker::t" + std::to_string(i));
        VORN_ASSERT_EQ(seen[i].runs_before, 0);
        VORN_ASSERT(seen[i].stack >= stack);
        VORN_ASSERT(!seen[i].on_preparer);
      }
    }
  }
}

// A start that cannot be made is reported on the maker's thread; one the
// maker drops when it goes first is reported as cancelled; an abnormal end
// shows through the handle of a thread a maker made.
VORN_TEST(a_start_a_maker_cannot_make_or_drops_is_reported_and_its_handle_returns) {
  const pthread_t self = ::pthread_self();
  std::atomic<int> failed{0};
  std::atomic<bool> ran{false};
  std::atomic<bool> on_maker{false};
  {
    rt::ThreadMaker maker(2);
    rt::PreparedThread impossible = rt::prepare_thread(
        "maker::huge", std::size_t{1} << 62, [&] { ran = true; }, [&](int err) {
          failed = err;
          on_maker = ::pthread_equal(::pthread_self(), self) == 0;
        });
    maker.make(std::move(impossible.start));
    VORN_ASSERT(!impossible.thread.join());
    VORN_ASSERT(failed.load() != 0);
    VORN_ASSERT(on_maker.load());
    VORN_ASSERT(!ran.load());

    rt::PreparedThread thrower =
        rt::prepare_thread("maker::throws", 256 * 1024, [] { throw 7; });
    maker.make(std::move(thrower.start));
    VORN_ASSERT(thrower.thread.wait_body_end());
  }

  // Many more starts than the makers take before they go: each is made or
  // dropped, and every handle returns (a hang here is the failure).
  std::atomic<int> made{0};
  std::atomic<int> dropped{0};
  std::vector<rt::Thread> threads;
  {
    rt::ThreadMaker maker(1);
    for (int i = 0; i < 200; ++i) {
      rt::PreparedThread p = rt::prepare_thread(
          "maker::many", 256 * 1024, [&] { ++made; }, [&](int err) {
            if (err == ECANCELED) ++dropped;
          });
      maker.make(std::move(p.start));
      threads.push_back(std::move(p.thread));
    }
  }
  for (rt::Thread& t : threads) VORN_ASSERT(!t.join());
  VORN_ASSERT_EQ(made.load() + dropped.load(), 200);

  int never = 0;
  {
    rt::PreparedThread p =
        rt::prepare_thread("maker::never", 256 * 1024, [] {}, [&](int err) { never = err; });
  }
  VORN_ASSERT_EQ(never, ECANCELED);
}

}  // namespace rt::thread_maker
