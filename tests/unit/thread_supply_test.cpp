// Threads made ahead of need: each runs one body as a thread of its own.
#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <pthread.h>

#include "vorn/rt/thread.hpp"
#include "vorn/test.hpp"

namespace rt::thread_supply {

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

VORN_TEST(every_thread_of_a_supply_is_fresh_named_and_of_the_size_asked) {
  constexpr std::size_t kSize = 512 * 1024;
  struct Case {
    std::size_t ahead, spawners, stack;  // another stack size than the supply's
  };
  for (const Case c : {Case{4, 1, kSize}, Case{3, 2, kSize}, Case{2, 1, 3 * kSize}, Case{1, 0, kSize}}) {
    rt::ThreadSupply supply(kSize, c.ahead, c.spawners);
    std::vector<Seen> seen(40);
    for (std::size_t i = 0; i < seen.size(); ++i) {
      Seen& s = seen[i];
      auto spawned = supply.spawn("supply::t" + std::to_string(i), c.stack, [&s] { observe(s); });
      VORN_ASSERT(spawned.ok());
      VORN_ASSERT(!spawned.value().wait_body_end());
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
      VORN_ASSERT_EQ(seen[i].name, "supply::t" + std::to_string(i));
      VORN_ASSERT_EQ(seen[i].runs_before, 0);
      VORN_ASSERT(seen[i].stack >= c.stack);
    }
  }
}

VORN_TEST(a_supply_thread_that_ends_abnormally_says_so_and_an_unused_supply_ends) {
  rt::ThreadSupply supply(256 * 1024, 2, 1);
  auto spawned = supply.spawn("supply::throws", 256 * 1024, [] { throw 7; });
  VORN_ASSERT(spawned.ok());
  VORN_ASSERT(spawned.value().wait_body_end());
  // Handles dropped unjoined, and parked threads never used: the supply's
  // end waits for neither.
  for (int i = 0; i < 3; ++i) VORN_ASSERT(supply.spawn("supply::dropped", 256 * 1024, [] {}).ok());
  rt::ThreadSupply unused(256 * 1024, 8, 2);
}

}  // namespace rt::thread_supply
