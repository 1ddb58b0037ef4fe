// Named threads with a stack size, and the inheritance of capture targets
// and check records by the threads a thread starts.
#include "vorn/rt/thread.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>

#include <deque>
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
#include "vorn/rt/forced_unwind.hpp"
#include "vorn/rt/print.hpp"
#include "vorn/rt/process.hpp"
#include "vorn/rt/short_slice.hpp"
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

void futex_wake(std::atomic<std::uint32_t>* word) {
  (void)::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr,
                  nullptr, 0);
}

// A one-shot event between two threads: `wait` returns once `set` was called.
// Only a waiter that found the event unset sleeps, and `set` makes a system
// call only for a sleeper. The atomic word carries the ordering (what the
// setter wrote before `set` is seen after `wait`); the futex only sleeps.
class Event {
 public:
  explicit Event(bool set) : word_(set ? kSet : kUnset) {}

  void set() {
    if (word_.exchange(kSet, std::memory_order_release) == kSleeping) futex_wake(&word_);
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

 private:
  static constexpr std::uint32_t kUnset = 0, kSet = 1, kSleeping = 2;
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  std::atomic<std::uint32_t> word_;
};

std::size_t round_stack_size(std::size_t size) {
  const std::size_t page = detail::page_size();
  const long min = ::sysconf(_SC_THREAD_STACK_MIN);
  const std::size_t min_size = min > 0 ? static_cast<std::size_t>(min) : PTHREAD_STACK_MIN;
  if (size < min_size) size = min_size;
  if (size > SIZE_MAX - page) return size;
  return (size + page - 1) / page * page;
}

// Whoever waits for a start that is under way (or for a body that has just
// sent its result) spins this many pauses (about 3 us) before it sleeps.
constexpr int kDueSpins = 100;

}  // namespace

// Shared by the handle and the thread (before it runs, by its start); the
// last of the two to let go deletes it (a handle dropped without join
// detaches the thread).
struct Thread::State {
  pthread_t handle{};  // valid once `started` is set with `start_error` 0
  std::string name;
  std::function<void()> body;
  CaptureTarget capture;  // inherited from the preparing thread, or null
  CheckRecordPtr record;  // likewise
  std::size_t stack_size = 0;
  PooledStack stack;  // the thread's stack when it is one of ours
  bool abnormal = false;
  // Made by the thread that holds the write signals blocked: the new thread
  // lets them through.
  bool release_write_signals = false;
  int start_error = 0;  // written before `started` is set
  std::atomic<int> refs{2};
  // Set once the start was tried, by whichever thread ran it.
  Event started{false};
  // Set by the thread once it is through with its body and everything it
  // was handed (or by a failed start).
  Event done{false};
  std::function<void(int)> if_not_made;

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

// The thread is through with its body: its handle may see how it ended.
// This is its last touch of the shared state.
void end_body(Thread::State* state) {
  state->done.set();
  state->release();
}

void* thread_main(void* arg) {
  auto* state = static_cast<Thread::State*>(arg);
  const PooledStack stack = state->stack;
  const std::uintptr_t sp = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  detail::name_spawned_thread(std::move(state->name));
  if (state->release_write_signals) detail::release_held_write_signals();
  if (state->capture) set_capture_target(std::move(state->capture));
  if (state->record) set_check_record(std::move(state->record));
  const PooledStack signal_stack = install_signal_stack(stack);
  try {
    state->body();
  } catch (vorn::rt::ForcedUnwind&) {
    // The thread ends (pthread_exit, cancellation): its handle learns of it
    // as of any abnormal end.
    state->abnormal = true;
    try {
      state->body = nullptr;
    } catch (...) {
    }
    set_capture_target(nullptr);
    set_check_record(nullptr);
    end_body(state);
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
  end_body(state);
  detail::pop_signal_stack(signal_stack);
  if (stack.mapping != nullptr) detail::trim_stack(stack, sp);
  return nullptr;
}

// Starts the thread of `state`; its errno on failure, when `state` is left
// to the caller.
int start_thread(Thread::State* state, std::size_t stack_size) {
  state->release_write_signals = detail::holds_write_signals();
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

// The thread of `state` will never run: its handle sees a normal end at
// once, and the start's share of the state goes.
void never_started(Thread::State* state, int err) {
  state->start_error = err;
  // Before the handle can see the end: whoever waits on it has heard why.
  if (state->if_not_made) {
    try {
      state->if_not_made(err);
    } catch (...) {
    }
  }
  state->done.set();
  state->started.set();
  state->release();
}

// Lets go of a thread without waiting for it.
void abandon(Thread::State* state) {
  // The handle is written by whichever thread runs the start, which is on
  // its way to it whenever a handle can be let go.
  state->started.wait(kDueSpins);
  if (state->start_error != 0) {
    state->release();
    return;
  }
  if (state->stack.mapping == nullptr) {
    (void)::pthread_detach(state->handle);
  } else if (!detail::give_back_when_ended(state->handle, state->stack)) {
    // Without room to remember it the stack is never reused.
    (void)::pthread_detach(state->handle);
  }
  state->release();
}

// What a new thread takes over from the thread that prepares it.
void inherit(Thread::State& state) {
  if (g_inherit_capture.load(std::memory_order_relaxed)) state.capture = capture_target();
  state.record = check_record();
}

}  // namespace

Thread::Thread() = default;
Thread::Thread(Thread&&) noexcept = default;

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
  // The thread sent its result just before: it is about to be done.
  state_->done.wait(200);
  const bool abnormal = state_->abnormal;
  abandon(state_.release());
  return abnormal;
}

bool Thread::join() {
  if (!state_) return false;
  State* const state = state_.get();
  state->started.wait(kDueSpins);
  if (state->start_error != 0) {
    state_.release()->release();
    return false;
  }
  (void)::pthread_join(state->handle, nullptr);
  const bool abnormal = state->abnormal;
  const PooledStack stack = state->stack;
  state_.release()->release();
  detail::give_back_stack(stack);
  return abnormal;
}

ThreadStart& ThreadStart::operator=(ThreadStart&& other) noexcept {
  if (this != &other) {
    if (state_ != nullptr) never_started(state_, ECANCELED);
    state_ = other.state_;
    other.state_ = nullptr;
  }
  return *this;
}

ThreadStart::~ThreadStart() {
  if (state_ != nullptr) never_started(state_, ECANCELED);
}

int ThreadStart::run() {
  Thread::State* const state = state_;
  if (state == nullptr) return EINVAL;
  state_ = nullptr;
  const int err = start_thread(state, state->stack_size);
  if (err != 0) {
    never_started(state, err);
    return err;
  }
  // The thread may be running, even over, by now; the handle's share keeps
  // the state until it has seen this.
  state->started.set();
  return 0;
}

PreparedThread prepare_thread(std::string name, std::size_t stack_size,
                              std::function<void()> body,
                              std::function<void(int)> if_not_made) {
  // One allocation per thread: the shared state.
  auto* state = new Thread::State();
  state->name = std::move(name);
  state->body = std::move(body);
  state->stack_size = stack_size;
  state->if_not_made = std::move(if_not_made);
  inherit(*state);
  PreparedThread prepared;
  prepared.thread.state_.reset(state);
  prepared.start.state_ = state;
  return prepared;
}

Result<Thread> spawn_thread(std::string name, std::size_t stack_size, std::function<void()> body) {
  PreparedThread prepared = prepare_thread(std::move(name), stack_size, std::move(body));
  if (const int err = prepared.start.run(); err != 0) return os_error(err);
  return std::move(prepared.thread);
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

// ---------------------------------------------------------------------------
// Thread makers

namespace {

// A maker finding nothing to make spins this many pauses (about 3 us) before
// it sleeps: while threads end every few microseconds the next start is often
// that close, and waking a sleeper costs whoever hands it the start several
// microseconds (on a virtual machine, an interrupt sent to another
// processor). Spinning longer than that costs more processor time than the
// sleeps it saves.
constexpr int kMakerSpins = 100;

}  // namespace

struct ThreadMaker::Shared {
  std::mutex mutex;
  std::deque<ThreadStart> starts;  // under `mutex`
  // The length of `starts`, changed under `mutex`, read without it.
  std::atomic<std::size_t> pending{0};
  // Makers asleep or about to sleep on `bell`, which is rung (bumped, then
  // woken) by whoever wakes one.
  std::atomic<std::size_t> sleeping{0};
  std::atomic<std::uint32_t> bell{0};
  std::atomic<bool> stop{false};
  std::vector<pthread_t> threads;

  // Takes the oldest start, if any.
  bool take(ThreadStart& start) {
    if (pending.load(std::memory_order_acquire) == 0) return false;
    std::lock_guard lock(mutex);
    if (starts.empty()) return false;
    start = std::move(starts.front());
    starts.pop_front();
    pending.fetch_sub(1, std::memory_order_seq_cst);
    return true;
  }

  void ring(int sleepers) {
    bell.fetch_add(1, std::memory_order_seq_cst);
    (void)::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&bell), FUTEX_WAKE_PRIVATE,
                    sleepers, nullptr, nullptr, 0);
  }
};

namespace {

void* maker_main(void* arg) {
  auto* shared = static_cast<ThreadMaker::Shared*>(arg);
  // Made by the run's thread, which holds the write signals: let through
  // once here, so that the tests' threads made here start with them.
  detail::release_held_write_signals();
  // Woken for starts while tests may hold every processor.
  const ShortSlice short_slice;
  for (;;) {
    ThreadStart start;
    if (shared->take(start)) {
      (void)start.run();
      continue;
    }
    if (shared->stop.load(std::memory_order_acquire)) return nullptr;
    bool due = false;
    for (int i = 0; i < kMakerSpins && !due; ++i) {
      __builtin_ia32_pause();
      due = shared->pending.load(std::memory_order_relaxed) != 0 ||
            shared->stop.load(std::memory_order_relaxed);
    }
    if (due) continue;
    // Counted as asleep before the last look: whoever queues a start after
    // that look sees this maker asleep and wakes one (see `make`).
    const std::uint32_t seen = shared->bell.load(std::memory_order_seq_cst);
    shared->sleeping.fetch_add(1, std::memory_order_seq_cst);
    if (shared->pending.load(std::memory_order_seq_cst) == 0 &&
        !shared->stop.load(std::memory_order_seq_cst)) {
      (void)::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&shared->bell),
                      FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
    }
    shared->sleeping.fetch_sub(1, std::memory_order_seq_cst);
  }
}

}  // namespace

ThreadMaker::ThreadMaker(std::size_t threads) : shared_(new Shared()) {
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) return;
  (void)::pthread_attr_setstacksize(&attr, round_stack_size(256 * 1024));
  for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) {
    pthread_t thread;
    if (create_thread(&thread, &attr, &maker_main, shared_) != 0) break;
    (void)::pthread_setname_np(thread, "vorn-maker");
    shared_->threads.push_back(thread);
  }
  (void)::pthread_attr_destroy(&attr);
}

ThreadMaker::~ThreadMaker() {
  std::deque<ThreadStart> dropped;
  {
    std::lock_guard lock(shared_->mutex);
    dropped.swap(shared_->starts);
    shared_->pending.store(0, std::memory_order_seq_cst);
  }
  shared_->stop.store(true, std::memory_order_seq_cst);
  shared_->ring(INT_MAX);
  for (const pthread_t thread : shared_->threads) (void)::pthread_join(thread, nullptr);
  delete shared_;
}

void ThreadMaker::make(ThreadStart start) {
  Shared& shared = *shared_;
  const std::size_t makers = shared.threads.size();
  if (makers == 0) {
    (void)start.run();
    return;
  }
  std::size_t queued = 0;
  {
    std::lock_guard lock(shared.mutex);
    shared.starts.push_back(std::move(start));
    queued = shared.pending.fetch_add(1, std::memory_order_seq_cst) + 1;
  }
  // A maker not counted asleep looks at the queue again before it sleeps,
  // so one awake suffices; more are woken only for a queue that grows.
  const std::size_t sleeping = shared.sleeping.load(std::memory_order_seq_cst);
  if (sleeping == makers || (sleeping > 0 && queued > 2 * (makers - sleeping))) shared.ring(1);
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

// An alternate signal stack for the thread's life, so that the crash handler
// can report a stack overflow of a thread a test started, as it does for the
// test's own.
class SignalStackScope {
 public:
  SignalStackScope()
      : stack_(vorn::rt::detail::crash_handler_installed() ? vorn::rt::detail::push_signal_stack()
                                                           : vorn::rt::detail::PooledStack{}) {}
  SignalStackScope(const SignalStackScope&) = delete;
  SignalStackScope& operator=(const SignalStackScope&) = delete;
  ~SignalStackScope() { vorn::rt::detail::pop_signal_stack(stack_); }

 private:
  vorn::rt::detail::PooledStack stack_;
};

void* inheriting_start(void* p) {
  InheritingStart* s = static_cast<InheritingStart*>(p);
  void* (*start)(void*) = s->start;
  void* arg = s->arg;
  if (s->capture) vorn::rt::set_capture_target(std::move(s->capture));
  const vorn::rt::CheckRecordPtr record = std::move(s->record);
  delete s;
  // (Also taken away when pthread_exit or cancellation unwinds the thread.)
  const SignalStackScope signal_stack;
  if (!record) return start(arg);
  vorn::rt::set_check_record(record);
  // The boundary of a thread a test started: a failure that escapes it ends
  // this thread only (a raised one was reported when raised, anything else
  // is reported now) and fails the test, as a failed check does.
  try {
    return start(arg);
  } catch (vorn::rt::ForcedUnwind&) {
    throw;  // pthread_exit and cancellation end the thread as they should
  } catch (const vorn::rt::Failure&) {
    return nullptr;  // reported and recorded on the test when it was raised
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
