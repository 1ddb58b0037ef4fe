// Named threads with a stack size, thread names and ids, and the capture
// inheritance of threads started by a thread with a capture target.
#include "rt/thread.hpp"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <cxxabi.h>

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include "rt/crash.hpp"
#include "rt/failure.hpp"
#include "rt/print.hpp"
#include "rt/process.hpp"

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

std::size_t round_stack_size(std::size_t size) {
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::size_t page_size = page > 0 ? static_cast<std::size_t>(page) : 4096;
  const long min = ::sysconf(_SC_THREAD_STACK_MIN);
  const std::size_t min_size = min > 0 ? static_cast<std::size_t>(min) : PTHREAD_STACK_MIN;
  if (size < min_size) size = min_size;
  if (size > SIZE_MAX - page_size) return size;
  return (size + page_size - 1) / page_size * page_size;
}

}  // namespace

// Shared by the handle and the running thread; the last of the two to let go
// deletes it (a handle dropped without join detaches the thread).
struct Thread::State {
  pthread_t handle{};
  std::string name;
  std::function<void()> body;
  CaptureTarget capture;  // inherited from the spawning thread, or null
  bool abnormal = false;
  std::atomic<int> refs{2};

  void release() {
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
};

namespace {

void* thread_main(void* arg) {
  auto* state = static_cast<Thread::State*>(arg);
  t_name = std::move(state->name);
  t_named = true;
  set_os_name(t_name);
  if (state->capture) set_capture_target(std::move(state->capture));
  void* const signal_stack = detail::push_signal_stack();
  try {
    state->body();
  } catch (abi::__forced_unwind&) {
    state->abnormal = true;
    state->body = nullptr;
    state->release();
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
  state->release();
  detail::pop_signal_stack(signal_stack);
  return nullptr;
}

}  // namespace

Thread::Thread() = default;
Thread::Thread(Thread&&) noexcept = default;

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    if (state_) {
      (void)::pthread_detach(state_->handle);
      state_.release()->release();
    }
    state_ = std::move(other.state_);
  }
  return *this;
}

Thread::~Thread() {
  if (!state_) return;
  (void)::pthread_detach(state_->handle);
  state_.release()->release();
}

bool Thread::join() {
  if (!state_) return false;
  (void)::pthread_join(state_->handle, nullptr);
  const bool abnormal = state_->abnormal;
  state_.release()->release();
  return abnormal;
}

Result<Thread> spawn_thread(std::string name, std::size_t stack_size, std::function<void()> body) {
  // One allocation per thread: the shared state. A pool of ready stacks
  // (pthread_attr_setstack) could be handed out here as well; glibc already
  // caches the stacks of ended threads.
  auto* state = new Thread::State();
  state->name = std::move(name);
  state->body = std::move(body);
  if (g_inherit_capture.load(std::memory_order_relaxed)) state->capture = capture_target();

  pthread_attr_t attr;
  int err = ::pthread_attr_init(&attr);
  if (err == 0) {
    err = ::pthread_attr_setstacksize(&attr, round_stack_size(stack_size));
    if (err == 0) err = create_thread(&state->handle, &attr, &thread_main, state);
    (void)::pthread_attr_destroy(&attr);
  }
  if (err != 0) {
    delete state;
    return os_error(err);
  }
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
// Capture inheritance for threads started by any means: this definition of
// pthread_create takes precedence over the C library's for the whole process
// (std::thread, std::jthread and std::async call it too). While inheritance is
// on and the calling thread has a capture target, the new thread starts with
// the same target; otherwise the call goes straight through.

namespace {

struct InheritingStart {
  void* (*start)(void*);
  void* arg;
  vorn::rt::CaptureTarget capture;
};

void* inheriting_start(void* p) {
  InheritingStart* s = static_cast<InheritingStart*>(p);
  void* (*start)(void*) = s->start;
  void* arg = s->arg;
  vorn::rt::set_capture_target(std::move(s->capture));
  delete s;
  return start(arg);
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                              void* (*start)(void*), void* arg) {
  using vorn::rt::create_thread;
  if (!vorn::rt::g_inherit_capture.load(std::memory_order_relaxed))
    return create_thread(thread, attr, start, arg);
  const vorn::rt::CaptureTarget& capture = vorn::rt::capture_target();
  if (!capture) return create_thread(thread, attr, start, arg);
  auto* s = new (std::nothrow) InheritingStart{start, arg, capture};
  if (s == nullptr) return EAGAIN;
  const int err = create_thread(thread, attr, &inheriting_start, s);
  if (err != 0) delete s;
  return err;
}
