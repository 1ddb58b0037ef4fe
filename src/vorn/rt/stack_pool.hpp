// The stacks this library maps for its threads, and the alternate signal
// stacks the crash handler runs on: one pool, reused from one thread to the
// next. Internal to the runtime (thread.cpp, crash.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include <pthread.h>

namespace vorn::rt::detail {

// The size of every alternate signal stack: room for the crash handler's
// report, whatever overflowed the thread's own stack.
inline constexpr std::size_t kSignalStackSize = 64 * 1024;

std::size_t page_size();

// One mapping, from low to high:
//
//   guard page | alternate signal stack | guard page | thread stack
//
// A thread's alternate signal stack is carved from its own mapping, so that
// it costs one call to install and nothing to take away: the kernel forgets
// it when the thread ends, and the mapping is reused only once the thread has
// been joined. A mapping with an empty thread stack is an alternate signal
// stack alone, for a thread on a stack the C library made.
struct PooledStack {
  char* mapping = nullptr;  // null: none (a thread then runs on the C library's stack)
  std::size_t mapping_size = 0;
  std::size_t stack_size = 0;
  std::uint32_t uses = 0;

  char* stack() const { return mapping + (mapping_size - stack_size); }
  char* signal_stack() const { return mapping + page_size(); }
};

// A mapping whose thread stack holds exactly `stack_size` bytes, from the
// pool or newly mapped; null mapping when none could be had, and always for
// a thread stack under a sanitizer (which must allocate thread stacks itself:
// it enlarges one too small for its thread-local storage only then, and takes
// threads left joinable for leaks).
PooledStack take_stack(std::size_t stack_size);

// Returns a mapping to the pool (or unmaps it when the pool is full).
void give_back_stack(const PooledStack& stack);

// For a thread let go without being joined: its mapping goes back to the
// pool once the thread has ended (it stays joinable until then, so that its
// end can be seen). False when it could not be remembered; the mapping is
// then never reused.
bool give_back_when_ended(pthread_t thread, const PooledStack& stack);

// Called on a thread as it ends, near the top of its stack (`sp`): gives the
// deeper pages it touched back to the kernel, as the C library does for its
// own stacks.
void trim_stack(const PooledStack& stack, std::uintptr_t sp);

// Gives the calling thread an alternate signal stack alone from the pool,
// unless it has one already; null mapping when it had one or none could be
// made. `pop_signal_stack` takes it away again, on the same thread.
PooledStack push_signal_stack();
void pop_signal_stack(const PooledStack& stack);

}  // namespace vorn::rt::detail
