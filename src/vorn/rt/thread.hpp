// Threads: named creation with a stack size, joining, and the inheritance of
// capture targets by the threads a thread starts. A thread's name and id are
// in current_thread.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "vorn/rt/current_thread.hpp"  // the names `spawn_thread` gives
#include "vorn/rt/result.hpp"

namespace vorn::rt {

class ThreadStart;
struct PreparedThread;

// A thread made by `spawn_thread` or `prepare_thread`.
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
  // As `wait_body_end`, but the handle is kept: a thread prepared to hand on
  // waits, once through with its body, until its handle says what it runs
  // next (`hand_on`), or that it runs nothing (the handle let go, joined or
  // dropped).
  bool wait_body();
  // For a thread prepared to hand on: once through with its body, the thread
  // makes the thread of `next`, then ends. For any other thread `next` runs
  // at once on the calling thread. The handle is let go as by
  // `wait_body_end`.
  void hand_on(ThreadStart next);

  struct State;

 private:
  friend PreparedThread prepare_thread(std::string, std::size_t, std::function<void()>, bool,
                                       std::function<void(int)>);
  std::unique_ptr<State> state_;
};

// The creation of a prepared thread, to be run on any thread: the thread
// that prepared it holds its handle already and need not wait for it.
class ThreadStart {
 public:
  ThreadStart() = default;
  ThreadStart(ThreadStart&& other) noexcept : state_(other.state_) { other.state_ = nullptr; }
  ThreadStart& operator=(ThreadStart&& other) noexcept;
  ThreadStart(const ThreadStart&) = delete;
  // Never run: the thread is never made, as after a failed `run`.
  ~ThreadStart();

  // Makes the thread on the calling thread, once. 0, or the errno of a
  // failure (EAGAIN: a temporary lack of resources), after which the handle
  // stands for a thread that never ran: its waits return at once, false.
  int run();

 private:
  friend PreparedThread prepare_thread(std::string, std::size_t, std::function<void()>, bool,
                                       std::function<void(int)>);
  Thread::State* state_ = nullptr;
};

struct PreparedThread {
  Thread thread;
  ThreadStart start;
};

// A thread ready to be made: everything `spawn_thread` would give it is
// fixed here, on the calling thread (name, stack size, body, the inherited
// capture target and check record); `start.run()` makes it, on whichever
// thread calls it. With `hands_on` the thread waits after its body for its
// handle's word (see `Thread::hand_on`). When the thread is never made (a
// failed or dropped start), `if_not_made` is called with the errno
// (ECANCELED for a dropped start) on the thread that meets the failure:
// for a start run elsewhere, the one way its preparer learns of it.
PreparedThread prepare_thread(std::string name, std::size_t stack_size,
                              std::function<void()> body, bool hands_on,
                              std::function<void(int)> if_not_made = {});

// A thread prepared to hand on that is asleep when its handle tells it what
// to run next is woken by some other thread than the teller, which is spared
// the cost of a wake-up: by threads of this kind ending their bodies or
// having made the threads handed to them, and at the latest when a thread
// that told it is about to block. Whoever may have told such a thread calls
// this before it blocks on anything but the waits of `Thread` (which call
// it themselves); it wakes at most `most` of them.
void wake_told_threads(std::size_t most = SIZE_MAX);

// Starts `body` on a new thread whose full name is `name` (the OS-visible name
// is its first 15 bytes) and whose stack holds at least `stack_size` bytes.
// On failure the error's `os_code` is the errno: EAGAIN means a temporary
// lack of resources.
Result<Thread> spawn_thread(std::string name, std::size_t stack_size, std::function<void()> body);

// The stack size for test threads: `VORN_MIN_STACK` when it holds a decimal
// byte count, else 2 MiB. Read afresh at each call.
std::size_t default_stack_size();

// While on, every thread started by a thread that has a capture target starts
// with the same target, however it is started (std::thread, std::jthread,
// std::async, pthread_create). Off by default. (A check record, see
// check_record.hpp, is passed on in the same way, whether this is on or not.)
void set_capture_inheritance(bool on);

}  // namespace vorn::rt
