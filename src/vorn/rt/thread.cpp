// Named threads with a stack size, thread names and ids, and the inheritance
// of capture targets and check records by the threads a thread starts.
#include "vorn/rt/thread.hpp"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cxxabi.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <vector>

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "vorn/rt/check_record.hpp"
#include "vorn/rt/crash.hpp"
#include "vorn/rt/failure.hpp"
#include "vorn/rt/print.hpp"
#include "vorn/rt/process.hpp"

namespace vorn::rt {
namespace {

thread_local std::string t_name;
thread_local bool t_named = false;

std::atomic<bool> g_inherit_capture{false};

using PthreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// The C library's pthread_create, behind the one this library defines.
PthreadCreate real_pthread_create() {
  static const PthreadCreate real =
      reinterpret_cast<PthreadCreate>(::dlsym(RTLD_NEXT, "pthread_create"));
  return real;
}

// Starts a thread with the C library's pthread_create. Without one (only
// conceivable in an executable without dynamic linking) no thread can start:
// a temporary lack of resources as far as callers can tell, so a test then
// runs on the calling thread.
int create_thread(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  const PthreadCreate real = real_pthread_create();
  return real != nullptr ? real(thread, attr, start, arg) : EAGAIN;
}

// The OS-visible name: at most 15 bytes, cut before an incomplete UTF-8
// sequence.
void set_os_name(std::string_view name) {
  char buf[16];
  std::size_t n = name.size() < 15 ? name.size() : 15;
  if (n < name.size()) {
    // Back off while the first byte left out is a continuation byte.
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(buf, name.data(), n);
  buf[n] = '\0';
  (void)::pthread_setname_np(::pthread_self(), buf);
}

std::size_t page_size() {
  static const std::size_t size = [] {
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : std::size_t{4096};
  }();
  return size;
}

// A one-shot event between two threads: `wait` returns once `set` was called.
// Only a waiter that found the event unset sleeps, and `set` makes a system
// call only for a sleeper. The atomic word carries the ordering (what the
// setter wrote before `set` is seen after `wait`); the futex only sleeps.
class Event {
 public:
  explicit Event(bool set) : word_(set ? kSet : kUnset) {}

  void set() {
    if (word_.exchange(kSet, std::memory_order_release) == kSleeping) {
      (void)::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word_), FUTEX_WAKE_PRIVATE, 1,
                      nullptr, nullptr, 0);
    }
  }

  // Spins `spins` times before it sleeps: for an event due any moment.
  void wait(int spins = 0) {
    for (int i = 0; i < spins; ++i) {
      if (word_.load(std::memory_order_acquire) == kSet) return;
      __builtin_ia32_pause();
    }
    std::uint32_t seen = word_.load(std::memory_order_acquire);
    while (seen != kSet) {
      if (seen == kUnset &&
          !word_.compare_exchange_weak(seen, kSleeping, std::memory_order_acquire)) {
        continue;  // `seen` is fresh
      }
      (void)::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word_), FUTEX_WAIT_PRIVATE,
                      kSleeping, nullptr, nullptr, 0);
      seen = word_.load(std::memory_order_acquire);
    }
  }

  // Unsets it again, before another thread can see it.
  void clear() { word_.store(kUnset, std::memory_order_relaxed); }

 private:
  static constexpr std::uint32_t kUnset = 0, kSet = 1, kSleeping = 2;
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  std::atomic<std::uint32_t> word_;
};

// A spawner only calls pthread_create.
constexpr std::size_t kSpawnerStack = 64 * 1024;

std::size_t round_stack_size(std::size_t size) {
  const std::size_t page = page_size();
  const long min = ::sysconf(_SC_THREAD_STACK_MIN);
  const std::size_t min_size = min > 0 ? static_cast<std::size_t>(min) : PTHREAD_STACK_MIN;
  if (size < min_size) size = min_size;
  if (size > SIZE_MAX - page) return size;
  return (size + page - 1) / page * page;
}

// Thread stacks owned by this library and reused from one thread to the
// next, so that starting a thread maps, protects and unmaps nothing once as
// many stacks exist as threads run at once. (The C library's own stacks are
// cached too, but every ending thread hands the unused part of its stack
// back to the kernel, and the page-table flush that costs reaches every CPU
// running a thread of the process.) One mapping, from low to high:
//
//   guard page | alternate signal stack | guard page | thread stack
//
// The thread's alternate signal stack is carved from its own mapping, so that
// it costs one call to install and nothing to take away: the kernel forgets it
// when the thread ends, and the mapping is reused only once the thread has
// been joined.
constexpr std::size_t kSignalStackSize = 64 * 1024;
// A pooled stack keeps at most this much of it resident for the next thread;
// deeper pages a thread touched are given back when it ends, checked at every
// `kTrimPeriod`-th use of the stack (the residency probe costs about as much
// as the rest of a thread's own system calls together).
constexpr std::size_t kKeptStack = 64 * 1024;
constexpr std::uint32_t kTrimPeriod = 32;
// Free stacks kept for reuse; more are unmapped.
constexpr std::size_t kMaxFreeStacks = 256;

struct PooledStack {
  char* mapping = nullptr;  // null: the C library's stack
  std::size_t mapping_size = 0;
  std::size_t stack_size = 0;
  std::uint32_t uses = 0;

  char* stack() const { return mapping + (mapping_size - stack_size); }
  char* signal_stack() const { return mapping + page_size(); }
};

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

// Under a sanitizer the C library allocates every stack: a sanitizer enlarges
// a stack too small for its thread-local storage only when it allocates it,
// and takes threads left joinable for leaks.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPoolStacks = false;
#else
constexpr bool kPoolStacks = true;
#endif

// Takes a stack of exactly `stack_size` bytes from the pool, or maps one.
// Null mapping when none could be had.
PooledStack take_stack(std::size_t stack_size) {
  if (!kPoolStacks) return {};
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

// Called on the thread, near the top of its stack (`sp`), as it ends: the
// pages touched more than `kKeptStack` below `sp` go back to the kernel, as
// the C library does for its own stacks. Most threads never reach that deep,
// and one residency probe tells.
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

}  // namespace

// Shared by the handle and the running thread; the last of the two to let go
// deletes it (a handle dropped without join detaches the thread).
struct Thread::State {
  pthread_t handle{};
  std::string name;
  std::function<void()> body;
  CaptureTarget capture;  // inherited from the spawning thread, or null
  CheckRecordPtr record;  // likewise
  PooledStack stack;      // the thread's stack when it is one of ours
  bool abnormal = false;
  std::atomic<int> refs{2};
  // A thread made ahead of need waits for this: for its body, or (`body`
  // empty) to end without running anything.
  Event handed{true};
  // Set by the thread once it is through with its body and everything it
  // was handed, just before it lets go of this state.
  Event done{false};

  void finish() {
    done.set();
    release();
  }

  void release() {
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
};

namespace {

// Gives the thread its alternate signal stack: the one carved from its pooled
// stack, or one from the crash handler's pool (null: nothing to undo).
void* install_signal_stack(const PooledStack& stack) {
  if (stack.mapping == nullptr) return detail::push_signal_stack();
  stack_t alternate{};
  alternate.ss_sp = stack.signal_stack();
  alternate.ss_size = kSignalStackSize;
  (void)::sigaltstack(&alternate, nullptr);
  return nullptr;
}

void* thread_main(void* arg) {
  auto* state = static_cast<Thread::State*>(arg);
  state->handed.wait();
  // Not wanted after all: the supply that made it joins it.
  if (!state->body) return nullptr;
  const PooledStack stack = state->stack;
  const std::uintptr_t sp = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  t_name = std::move(state->name);
  t_named = true;
  set_os_name(t_name);
  if (state->capture) set_capture_target(std::move(state->capture));
  if (state->record) set_check_record(std::move(state->record));
  void* const signal_stack = install_signal_stack(stack);
  try {
    state->body();
  } catch (abi::__forced_unwind&) {
    state->abnormal = true;
    state->body = nullptr;
    state->finish();
    detail::pop_signal_stack(signal_stack);
    throw;
  } catch (...) {
    // The handle's owner learns of the abnormal end from join(). A raised
    // failure was reported when raised; anything else is reported now.
    state->abnormal = true;
    try {
      (void)current_payload(BoundaryLocation{});
    } catch (...) {
    }
  }
  // The body's captures are destroyed here, still inside the thread.
  try {
    state->body = nullptr;
  } catch (...) {
    state->abnormal = true;
  }
  set_capture_target(nullptr);
  set_check_record(nullptr);
  state->finish();
  detail::pop_signal_stack(signal_stack);
  if (stack.mapping != nullptr) trim_stack(stack, sp);
  return nullptr;
}

}  // namespace

Thread::Thread() = default;
Thread::Thread(Thread&&) noexcept = default;

namespace {

// Lets go of a thread without waiting for it.
void abandon(Thread::State* state) {
  if (state->stack.mapping == nullptr) {
    (void)::pthread_detach(state->handle);
  } else {
    bool kept = false;
    try {
      StackPool& pool = stack_pool();
      std::lock_guard lock(pool.mutex);
      pool.orphans.push_back({state->handle, state->stack});
      kept = true;
    } catch (...) {
    }
    // Without room to remember it the stack is never reused.
    if (!kept) (void)::pthread_detach(state->handle);
  }
  state->release();
}

}  // namespace

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    if (state_) abandon(state_.release());
    state_ = std::move(other.state_);
  }
  return *this;
}

Thread::~Thread() {
  if (state_) abandon(state_.release());
}

bool Thread::wait_body_end() {
  if (!state_) return false;
  State* const state = state_.get();
  // The thread sent its result just before: it is about to be done.
  state->done.wait(200);
  const bool abnormal = state->abnormal;
  abandon(state_.release());
  return abnormal;
}

bool Thread::join() {
  if (!state_) return false;
  (void)::pthread_join(state_->handle, nullptr);
  const bool abnormal = state_->abnormal;
  const PooledStack stack = state_->stack;
  state_.release()->release();
  give_back_stack(stack);
  return abnormal;
}

namespace {

// Starts the thread of `state` (name and body set, or parked); its errno on
// failure, when `state` is left to the caller.
int start_thread(Thread::State* state, std::size_t stack_size) {
  pthread_attr_t attr;
  int err = ::pthread_attr_init(&attr);
  if (err == 0) {
    const std::size_t size = round_stack_size(stack_size);
    state->stack = take_stack(size);
    if (state->stack.mapping != nullptr) {
      err = ::pthread_attr_setstack(&attr, state->stack.stack(), size);
    } else {
      err = ::pthread_attr_setstacksize(&attr, size);
    }
    if (err == 0) err = create_thread(&state->handle, &attr, &thread_main, state);
    (void)::pthread_attr_destroy(&attr);
  }
  if (err != 0) {
    give_back_stack(state->stack);
    state->stack = {};
  }
  return err;
}

// What a new thread takes over from the thread that starts it.
void inherit(Thread::State& state) {
  if (g_inherit_capture.load(std::memory_order_relaxed)) state.capture = capture_target();
  state.record = check_record();
}

}  // namespace

Result<Thread> spawn_thread(std::string name, std::size_t stack_size, std::function<void()> body) {
  // One allocation per thread: the shared state.
  auto* state = new Thread::State();
  state->name = std::move(name);
  state->body = std::move(body);
  inherit(*state);
  if (const int err = start_thread(state, stack_size); err != 0) {
    delete state;
    return os_error(err);
  }
  Thread thread;
  thread.state_.reset(state);
  return thread;
}

// ---------------------------------------------------------------------------
// Threads made ahead of need.

struct ThreadSupply::Shared {
  std::size_t stack_size = 0;
  std::size_t ahead = 0;
  std::mutex mutex;
  std::condition_variable made;    // `spawn` waits: a thread parked, or an error
  std::condition_variable wanted;  // spawners wait: room for more, an error met, or the end
  std::vector<Thread::State*> parked;
  std::size_t making = 0;  // threads being made just now
  int error = 0;           // errno of a failed creation that no `spawn` has met yet
  bool stop = false;
  std::vector<pthread_t> spawners;

  // A spawner: makes threads while fewer than `ahead` are parked or on their
  // way. It waits for nothing but room (or for a failure to be met), so a
  // `spawn` that finds no thread parked and no failure always has a spawner
  // making one.
  void make_threads() {
    std::unique_lock lock(mutex);
    for (;;) {
      while (!stop && (error != 0 || parked.size() + making >= ahead)) wanted.wait(lock);
      if (stop) return;
      ++making;
      lock.unlock();
      int err = 0;
      auto* state = new (std::nothrow) Thread::State();
      if (state == nullptr) {
        err = EAGAIN;
      } else {
        state->handed.clear();
        err = start_thread(state, stack_size);
        if (err != 0) delete state;
      }
      lock.lock();
      --making;
      if (err != 0) {
        error = err;
      } else {
        parked.push_back(state);
      }
      made.notify_one();
    }
  }

  static void* spawner_main(void* arg) {
    static_cast<Shared*>(arg)->make_threads();
    return nullptr;
  }
};

ThreadSupply::ThreadSupply(std::size_t stack_size, std::size_t ahead, std::size_t spawners)
    : shared_(std::make_unique<Shared>()) {
  shared_->stack_size = round_stack_size(stack_size);
  shared_->ahead = ahead;
  if (ahead == 0) return;
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) return;
  (void)::pthread_attr_setstacksize(&attr, round_stack_size(kSpawnerStack));
  for (std::size_t i = 0; i < spawners; ++i) {
    pthread_t handle;
    if (create_thread(&handle, &attr, &Shared::spawner_main, shared_.get()) != 0) break;
    shared_->spawners.push_back(handle);
    (void)::pthread_setname_np(handle, "vorn spawner");
  }
  (void)::pthread_attr_destroy(&attr);
}

ThreadSupply::~ThreadSupply() {
  Shared& sh = *shared_;
  {
    std::lock_guard lock(sh.mutex);
    sh.stop = true;
  }
  sh.wanted.notify_all();
  for (pthread_t handle : sh.spawners) (void)::pthread_join(handle, nullptr);
  // Nobody else touches `parked` now. Each thread ends without a body.
  for (Thread::State* state : sh.parked) state->handed.set();
  for (Thread::State* state : sh.parked) {
    (void)::pthread_join(state->handle, nullptr);
    give_back_stack(state->stack);
    delete state;
  }
}

Result<Thread> ThreadSupply::spawn(std::string name, std::size_t stack_size,
                                   std::function<void()> body) {
  Shared& sh = *shared_;
  if (sh.spawners.empty() || round_stack_size(stack_size) != sh.stack_size) {
    return spawn_thread(std::move(name), stack_size, std::move(body));
  }
  Thread::State* state = nullptr;
  {
    std::unique_lock lock(sh.mutex);
    while (sh.parked.empty() && sh.error == 0) sh.made.wait(lock);
    if (sh.parked.empty()) {
      // The failed creation is this call's: a temporary lack of resources
      // lets the caller run the body itself, as with spawn_thread.
      const int err = sh.error;
      sh.error = 0;
      lock.unlock();
      sh.wanted.notify_all();
      return os_error(err);
    }
    state = sh.parked.back();
    sh.parked.pop_back();
  }
  sh.wanted.notify_one();
  state->name = std::move(name);
  state->body = std::move(body);
  inherit(*state);
  state->handed.set();
  Thread thread;
  thread.state_.reset(state);
  return thread;
}

std::size_t default_stack_size() {
  constexpr std::size_t kDefault = 2 * 1024 * 1024;
  const std::optional<std::string> value = env_var("VORN_MIN_STACK");
  if (!value) return kDefault;
  std::size_t size = 0;
  const char* first = value->data();
  const char* last = first + value->size();
  const auto [end, ec] = std::from_chars(first, last, size);
  if (ec != std::errc() || end != last || value->empty()) return kDefault;
  return size;
}

std::string_view current_thread_name() {
  return t_named ? std::string_view(t_name) : std::string_view("<unnamed>");
}

void set_current_thread_name(std::string_view name) {
  t_name.assign(name);
  t_named = true;
  // The main thread's OS name is the process's name, which ps, top and pkill
  // show and match: it stays.
  if (::gettid() != ::getpid()) set_os_name(name);
}

pid_t current_thread_id() { return ::gettid(); }

void set_capture_inheritance(bool on) { g_inherit_capture.store(on, std::memory_order_relaxed); }

}  // namespace vorn::rt

// ---------------------------------------------------------------------------
// Inheritance for threads started by any means: this definition of
// pthread_create takes precedence over the C library's for the whole process
// (std::thread, std::jthread and std::async call it too). While capture
// inheritance is on and the calling thread has a capture target, the new
// thread starts with the same target; a thread with a check record passes it
// on always. Otherwise the call goes straight through.

namespace {

struct InheritingStart {
  void* (*start)(void*);
  void* arg;
  vorn::rt::CaptureTarget capture;
  vorn::rt::CheckRecordPtr record;
};

void* inheriting_start(void* p) {
  InheritingStart* s = static_cast<InheritingStart*>(p);
  void* (*start)(void*) = s->start;
  void* arg = s->arg;
  if (s->capture) vorn::rt::set_capture_target(std::move(s->capture));
  const vorn::rt::CheckRecordPtr record = std::move(s->record);
  delete s;
  if (!record) return start(arg);
  vorn::rt::set_check_record(record);
  // The boundary of a thread a test started: a failure that escapes it ends
  // this thread only (a raised one was reported when raised, anything else
  // is reported now) and fails the test, as a failed check does.
  try {
    return start(arg);
  } catch (abi::__forced_unwind&) {
    throw;  // pthread_exit and cancellation end the thread as they should
  } catch (...) {
    const vorn::rt::Payload payload = vorn::rt::current_payload(vorn::rt::BoundaryLocation{});
    record->add(payload.is_text ? payload.text
                                : "uncaught exception of type `" + payload.type_name + "`");
    return nullptr;
  }
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                              void* (*start)(void*), void* arg) {
  using vorn::rt::create_thread;
  const bool inherit_capture = vorn::rt::g_inherit_capture.load(std::memory_order_relaxed) &&
                               vorn::rt::capture_target() != nullptr;
  const vorn::rt::CheckRecordPtr& record = vorn::rt::check_record();
  if (!inherit_capture && !record) return create_thread(thread, attr, start, arg);
  auto* s = new (std::nothrow) InheritingStart{
      start, arg, inherit_capture ? vorn::rt::capture_target() : nullptr, record};
  if (s == nullptr) return EAGAIN;
  const int err = create_thread(thread, attr, &inheriting_start, s);
  if (err != 0) delete s;
  return err;
}
