// Threads: named creation with a stack size, joining, thread names and ids,
// and the inheritance of capture targets by the threads a thread starts.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <sys/types.h>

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

  struct State;

 private:
  friend Result<Thread> spawn_thread(std::string, std::size_t, std::function<void()>);
  std::unique_ptr<State> state_;
};

// Starts `body` on a new thread whose full name is `name` (the OS-visible name
// is its first 15 bytes) and whose stack holds at least `stack_size` bytes.
// On failure the error's `os_code` is the errno: EAGAIN means a temporary
// lack of resources.
Result<Thread> spawn_thread(std::string name, std::size_t stack_size, std::function<void()> body);

// The stack size for test threads: `VORN_MIN_STACK` when it holds a decimal
// byte count, else 2 MiB. Read afresh at each call.
std::size_t default_stack_size();

// The current thread's full name ("main" for the main thread once the process
// entry has named it; "<unnamed>" for a thread nobody named).
std::string_view current_thread_name();
// Names the current thread (full name, and the OS-visible 15-byte name; the
// main thread keeps its OS name, which is the process's name).
void set_current_thread_name(std::string_view name);
// The OS id of the current thread (gettid).
pid_t current_thread_id();

// While on, every thread started by a thread that has a capture target starts
// with the same target, however it is started (std::thread, std::jthread,
// std::async, pthread_create). Off by default. (A check record, see
// check_record.hpp, is passed on in the same way, whether this is on or not.)
void set_capture_inheritance(bool on);

}  // namespace vorn::rt
