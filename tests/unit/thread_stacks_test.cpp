// The pooled thread stacks that test threads run on.
#include <atomic>
#include <cstdint>
#include <thread>

#include <pthread.h>
#include <signal.h>

#include "vorn/rt/stack_pool.hpp"
#include "vorn/rt/thread.hpp"
#include "vorn/test.hpp"

namespace rt::thread_stacks {

namespace rt = vorn::rt;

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

// A thread on a stack the C library made gets its alternate signal stack
// from the same pool, of the same size, and gives it back for the next one.
// A thread that has one already (AddressSanitizer gives every thread its
// own) gets none.
VORN_TEST(a_signal_stack_alone_comes_from_the_pool_and_goes_back) {
  struct Seen {
    bool had_one = false;
    char* mapping = nullptr;
    void* sp = nullptr;
    std::size_t size = 0;
    bool installed = false;
    bool no_second = false;
    bool removed = false;
  };
  const auto on_plain_thread = [] {
    Seen seen;
    std::thread([&] {
      stack_t alternate{};
      (void)::sigaltstack(nullptr, &alternate);
      seen.had_one = (alternate.ss_flags & SS_DISABLE) == 0;
      const rt::detail::PooledStack stack = rt::detail::push_signal_stack();
      seen.mapping = stack.mapping;
      if (seen.had_one) return;
      (void)::sigaltstack(nullptr, &alternate);
      seen.sp = alternate.ss_sp;
      seen.size = alternate.ss_size;
      seen.installed = (alternate.ss_flags & SS_DISABLE) == 0;
      seen.no_second = rt::detail::push_signal_stack().mapping == nullptr;
      rt::detail::pop_signal_stack(stack);
      (void)::sigaltstack(nullptr, &alternate);
      seen.removed = (alternate.ss_flags & SS_DISABLE) != 0;
    }).join();
    return seen;
  };
  const Seen first = on_plain_thread();
  if (first.had_one) {
    VORN_ASSERT(first.mapping == nullptr);
    return;
  }
  VORN_ASSERT(first.mapping != nullptr);
  VORN_ASSERT(first.installed && first.no_second && first.removed);
  VORN_ASSERT(first.sp == first.mapping + rt::detail::page_size());
  VORN_ASSERT_EQ(first.size, rt::detail::kSignalStackSize);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // Under a sanitizer test threads may take signal stacks from the pool too,
  // so another one may get this stack first.
  VORN_ASSERT(on_plain_thread().mapping == first.mapping);
#endif
}

}  // namespace rt::thread_stacks
