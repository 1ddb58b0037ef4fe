// Threads: named creation with a stack size, joining, and the inheritance of
// capture targets by the threads a thread starts. A thread's name and id are
// in current_thread.hpp.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "vorn/rt/current_thread.hpp"  // the names `spawn_thread` gives
#include "vorn/rt/result.hpp"

namespace vorn::rt {

// A thread made by `spawn_thread`.
class Thread {
 public:
  Thread();
  Thread(Thread&&) noexcept;
  Thread& operator=(Thread&&) noexcept;
  ~Thread();  // detaches a thread that was never joined

  // Waits for the thread to end. True when it ended abnormally: something
  // escaped its body (the exception is caught, reported unless it is a raised
  // failure, which was reported when raised, and the thread ends).
  bool join();
  // As `join`, but waits only until the thread is through with its body and
  // has let go of what it was handed: the rest of its end (the C library's
  // part and the kernel's) goes on without the caller, and its stack is
  // reused once that is over.
  bool wait_body_end();

  struct State;

 private:
  friend Result<Thread> spawn_thread(std::string, std::size_t, std::function<void()>);
  friend class ThreadSupply;
  std::unique_ptr<State> state_;
};

// Starts `body` on a new thread whose full name is `name` (the OS-visible name
// is its first 15 bytes) and whose stack holds at least `stack_size` bytes.
// On failure the error's `os_code` is the errno: EAGAIN means a temporary
// lack of resources.
Result<Thread> spawn_thread(std::string name, std::size_t stack_size, std::function<void()> body);

// Fresh threads made ahead of need, so that the thread that starts them does
// not wait for their creation: `spawners` threads keep up to `ahead` threads
// with stacks of `stack_size` bytes made and parked. Every thread runs one
// body only, exactly as if `spawn_thread` had started it at the call of
// `spawn`: its own name, thread-locals and stack, and the capture target of
// the caller when inheritance is on.
class ThreadSupply {
 public:
  ThreadSupply(std::size_t stack_size, std::size_t ahead, std::size_t spawners);
  ThreadSupply(const ThreadSupply&) = delete;
  ThreadSupply& operator=(const ThreadSupply&) = delete;
  // Parked threads end without running anything; threads handed a body run
  // on as their handles say.
  ~ThreadSupply();

  // As `spawn_thread`, with a parked thread; waits for one when none is
  // parked. A failure to make a thread (EAGAIN included) is returned by the
  // one call that meets it. Another stack size, or no spawner, goes to
  // `spawn_thread`.
  Result<Thread> spawn(std::string name, std::size_t stack_size, std::function<void()> body);

 private:
  struct Shared;
  std::unique_ptr<Shared> shared_;
};

// The stack size for test threads: `VORN_MIN_STACK` when it holds a decimal
// byte count, else 2 MiB. Read afresh at each call.
std::size_t default_stack_size();

// While on, every thread started by a thread that has a capture target starts
// with the same target, however it is started (std::thread, std::jthread,
// std::async, pthread_create). Off by default. (A check record, see
// check_record.hpp, is passed on in the same way, whether this is on or not.)
void set_capture_inheritance(bool on);

}  // namespace vorn::rt
