// The one pool of stacks the runtime maps: thread stacks with their
// alternate signal stacks, and alternate signal stacks alone.
#include "vorn/rt/stack_pool.hpp"

#include <cstdint>
#include <mutex>
#include <vector>

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace vorn::rt::detail {
namespace {

// Stacks owned by this library and reused from one thread to the next, so
// that starting a thread maps, protects and unmaps nothing once as many
// stacks exist as threads run at once. (The C library's own stacks are
// cached too, but every ending thread hands the unused part of its stack
// back to the kernel, and the page-table flush that costs reaches every CPU
// running a thread of the process.)
//
// A pooled stack keeps at most this much of it resident for the next thread;
// deeper pages a thread touched are given back when it ends, checked at every
// `kTrimPeriod`-th use of the stack (the residency probe costs about as much
// as the rest of a thread's own system calls together).
constexpr std::size_t kKeptStack = 64 * 1024;
constexpr std::uint32_t kTrimPeriod = 32;
// Free stacks kept for reuse; more are unmapped.
constexpr std::size_t kMaxFreeStacks = 256;

PooledStack map_stack(std::size_t stack_size) {
  const std::size_t page = page_size();
  if (stack_size > SIZE_MAX - kSignalStackSize - 2 * page) return {};
  const std::size_t size = stack_size + kSignalStackSize + 2 * page;
  void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED) return {};
  char* base = static_cast<char*>(memory);
  if (::mprotect(base, page, PROT_NONE) != 0 ||
      ::mprotect(base + page + kSignalStackSize, page, PROT_NONE) != 0) {
    (void)::munmap(memory, size);
    return {};
  }
  return {base, size, stack_size};
}

void unmap_stack(const PooledStack& stack) {
  if (stack.mapping != nullptr) (void)::munmap(stack.mapping, stack.mapping_size);
}

// A thread whose handle was dropped unjoined: its stack is reused once it
// has ended (it stays joinable until then, so that its end can be seen).
struct Orphan {
  pthread_t handle;
  PooledStack stack;
};

struct StackPool {
  std::mutex mutex;
  std::vector<PooledStack> free;
  std::vector<Orphan> orphans;
};

StackPool& stack_pool() {
  static StackPool* pool = new StackPool();  // never destroyed: threads may outlive exit
  return *pool;
}

// Under a sanitizer the C library allocates every thread stack (see
// `take_stack`).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPoolStacks = false;
#else
constexpr bool kPoolStacks = true;
#endif

}  // namespace

std::size_t page_size() {
  static const std::size_t size = [] {
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : std::size_t{4096};
  }();
  return size;
}

PooledStack take_stack(std::size_t stack_size) {
  // A signal stack alone is no thread stack: the sanitizers need not know it.
  if (!kPoolStacks && stack_size != 0) return {};
  StackPool& pool = stack_pool();
  {
    std::lock_guard lock(pool.mutex);
    for (std::size_t i = 0; i < pool.orphans.size();) {
      if (::pthread_tryjoin_np(pool.orphans[i].handle, nullptr) == 0) {
        pool.free.push_back(pool.orphans[i].stack);
        pool.orphans[i] = pool.orphans.back();
        pool.orphans.pop_back();
      } else {
        ++i;
      }
    }
    for (std::size_t i = pool.free.size(); i-- > 0;) {
      if (pool.free[i].stack_size != stack_size) continue;
      PooledStack stack = pool.free[i];
      pool.free[i] = pool.free.back();
      pool.free.pop_back();
      ++stack.uses;
      return stack;
    }
  }
  return map_stack(stack_size);
}

void give_back_stack(const PooledStack& stack) {
  if (stack.mapping == nullptr) return;
  StackPool& pool = stack_pool();
  {
    std::lock_guard lock(pool.mutex);
    if (pool.free.size() < kMaxFreeStacks) {
      pool.free.push_back(stack);
      return;
    }
  }
  unmap_stack(stack);
}

bool give_back_when_ended(pthread_t thread, const PooledStack& stack) {
  try {
    StackPool& pool = stack_pool();
    std::lock_guard lock(pool.mutex);
    pool.orphans.push_back({thread, stack});
    return true;
  } catch (...) {
    return false;
  }
}

// The pages touched more than `kKeptStack` below `sp` go back to the kernel.
// Most threads never reach that deep, and one residency probe tells.
void trim_stack(const PooledStack& stack, std::uintptr_t sp) {
  if (stack.uses % kTrimPeriod != 0) return;
  const std::size_t page = page_size();
  const std::uintptr_t low = reinterpret_cast<std::uintptr_t>(stack.stack());
  if (sp < low + kKeptStack + page) return;
  const std::uintptr_t edge = (sp - kKeptStack) & ~static_cast<std::uintptr_t>(page - 1);
  unsigned char resident = 0;
  if (::mincore(reinterpret_cast<void*>(edge - page), page, &resident) != 0) return;
  if ((resident & 1) == 0) return;
  (void)::madvise(reinterpret_cast<void*>(low), edge - low, MADV_DONTNEED);
}

PooledStack push_signal_stack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return {};
  const PooledStack memory = take_stack(0);
  if (memory.mapping == nullptr) return {};
  stack_t stack{};
  stack.ss_sp = memory.signal_stack();
  stack.ss_size = kSignalStackSize;
  if (::sigaltstack(&stack, nullptr) != 0) {
    give_back_stack(memory);
    return {};
  }
  return memory;
}

void pop_signal_stack(const PooledStack& stack) {
  if (stack.mapping == nullptr) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  ::sigaltstack(&off, nullptr);
  give_back_stack(stack);
}

}  // namespace vorn::rt::detail
