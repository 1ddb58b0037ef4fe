// Named threads with a stack size, and the inheritance of capture targets
// and check records by the threads a thread starts.
#include "vorn/rt/thread.hpp"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cxxabi.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <vector>

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "vorn/rt/check_record.hpp"
#include "vorn/rt/crash.hpp"
#include "vorn/rt/current_thread.hpp"
#include "vorn/rt/failure.hpp"
#include "vorn/rt/print.hpp"
#include "vorn/rt/process.hpp"
#include "vorn/rt/stack_pool.hpp"

namespace vorn::rt {
namespace {

using detail::PooledStack;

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
  const std::size_t page = detail::page_size();
  const long min = ::sysconf(_SC_THREAD_STACK_MIN);
  const std::size_t min_size = min > 0 ? static_cast<std::size_t>(min) : PTHREAD_STACK_MIN;
  if (size < min_size) size = min_size;
  if (size > SIZE_MAX - page) return size;
  return (size + page - 1) / page * page;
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
// stack, or, once the crash handler wants them, one alone from the pool (null
// mapping: nothing to undo).
PooledStack install_signal_stack(const PooledStack& stack) {
  if (stack.mapping == nullptr)
    return detail::crash_handler_installed() ? detail::push_signal_stack() : PooledStack{};
  stack_t alternate{};
  alternate.ss_sp = stack.signal_stack();
  alternate.ss_size = detail::kSignalStackSize;
  (void)::sigaltstack(&alternate, nullptr);
  return {};
}

void* thread_main(void* arg) {
  auto* state = static_cast<Thread::State*>(arg);
  state->handed.wait();
  // Not wanted after all: the supply that made it joins it.
  if (!state->body) return nullptr;
  const PooledStack stack = state->stack;
  const std::uintptr_t sp = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  detail::name_spawned_thread(std::move(state->name));
  if (state->capture) set_capture_target(std::move(state->capture));
  if (state->record) set_check_record(std::move(state->record));
  const PooledStack signal_stack = install_signal_stack(stack);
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
  if (stack.mapping != nullptr) detail::trim_stack(stack, sp);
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
  } else if (!detail::give_back_when_ended(state->handle, state->stack)) {
    // Without room to remember it the stack is never reused.
    (void)::pthread_detach(state->handle);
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
  detail::give_back_stack(stack);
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
    state->stack = detail::take_stack(size);
    if (state->stack.mapping != nullptr) {
      err = ::pthread_attr_setstack(&attr, state->stack.stack(), size);
    } else {
      err = ::pthread_attr_setstacksize(&attr, size);
    }
    if (err == 0) err = create_thread(&state->handle, &attr, &thread_main, state);
    (void)::pthread_attr_destroy(&attr);
  }
  if (err != 0) {
    detail::give_back_stack(state->stack);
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
  // Spawners that have filled the supply rest until it is down to this
  // many, then fill it again: the thread taking threads wakes a spawner about
  // once for every `ahead - low` threads, not for each.
  std::size_t low = 0;
  std::mutex mutex;
  std::condition_variable made;    // `spawn` waits: a thread parked, or an error
  std::condition_variable wanted;  // spawners wait: down to `low`, an error met, or the end
  std::vector<Thread::State*> parked;
  std::size_t making = 0;  // threads being made just now
  int error = 0;           // errno of a failed creation that no `spawn` has met yet
  bool stop = false;
  std::vector<pthread_t> spawners;

  std::size_t ready_or_made() const { return parked.size() + making; }

  // A spawner: makes threads until `ahead` are parked or on their way, then
  // rests until they are down to `low` (or a failure has been met). The
  // supply goes down to `low` only through `spawn`, which then wakes the
  // spawners, and a resting spawner that sees it there does not rest: so a
  // `spawn` that finds no thread parked and no failure always has a spawner
  // making one.
  void make_threads() {
    std::unique_lock lock(mutex);
    bool filling = true;
    for (;;) {
      if (filling && (error != 0 || ready_or_made() >= ahead)) filling = false;
      if (!filling) {
        while (!stop && (error != 0 || ready_or_made() > low)) wanted.wait(lock);
        filling = true;
      }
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
  shared_->low = ahead / 2;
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
    detail::give_back_stack(state->stack);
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
  bool wake = false;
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
    wake = sh.ready_or_made() <= sh.low;
  }
  if (wake) sh.wanted.notify_all();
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
