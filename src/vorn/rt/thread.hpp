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
  // reused once that is over. The handle is let go.
  bool wait_body_end();

  struct State;

 private:
  friend PreparedThread prepare_thread(std::string, std::size_t, std::function<void()>,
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
  friend PreparedThread prepare_thread(std::string, std::size_t, std::function<void()>,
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
// thread calls it (a `ThreadMaker`'s, say). When the thread is never made (a
// failed or dropped start), `if_not_made` is called with the errno
// (ECANCELED for a dropped start) on the thread that meets the failure:
// for a start run elsewhere, the one way its preparer learns of it.
PreparedThread prepare_thread(std::string name, std::size_t stack_size,
                              std::function<void()> body,
                              std::function<void(int)> if_not_made = {});

// A few threads of its own that make prepared threads for whoever hands
// them the starts, so that the caller of `make` never waits for a thread to
// be made (making one costs tens of microseconds, most of it in the kernel).
// Each start is run exactly once, in the order given, unless the maker goes
// first: starts still waiting then are dropped (the threads are never made;
// see `prepare_thread`'s `if_not_made`). The threads made start with the
// signal mask, scheduling and affinity the maker's constructor ran with.
class ThreadMaker {
 public:
  // `threads` threads (at least one). When none can be had, `make` runs
  // each start on its caller.
  explicit ThreadMaker(std::size_t threads);
  ThreadMaker(const ThreadMaker&) = delete;
  ThreadMaker& operator=(const ThreadMaker&) = delete;
  // Drops the starts not yet taken, waits for those being run, and ends the
  // makers.
  ~ThreadMaker();

  // Queues `start`; a maker runs it soon.
  void make(ThreadStart start);

  struct Shared;

 private:
  Shared* shared_;
};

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
