// Process services: arguments, environment, exit. The process entry that
// sets up the runtime is process_entry.hpp.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::rt {

// The arguments as the process received them (the first is the program
// path), unchecked bytes; empty unless the process entry recorded them.
std::span<char* const> raw_args();

// The arguments the process was started with, read from /proc/self/cmdline
// (so whatever took argv apart since), unchecked bytes; empty when they
// cannot be read.
std::vector<std::string> startup_args();

// The environment the process was started with ("NAME=value" entries), read
// from /proc/self/environ; nothing when it cannot be read. Unlike `environ`
// it is safe to read while another thread calls setenv (which may move, and
// free, the array `environ` points to under a reader).
std::optional<std::vector<std::string>> startup_environment();

// The value of an environment variable; nothing when it is unset or its value
// is not valid UTF-8.
std::optional<std::string> env_var(const char* name);

// Flushes the standard output and ends the process with `status` at once,
// without running static destructors (threads may still be running).
[[noreturn]] void exit_process(int status);

// While a guard is set, the process may not end by anyone's choice but the
// runner's: an end through exit, quick_exit, _exit or _Exit, called by any
// thread of this process, calls `on_exit` (which says why the process
// ends) and then ends the process with status 101 at once, running no
// further exit handlers. A forked child ends as it asks. Null clears the
// guard. Only the exit system call itself escapes it.
void set_exit_guard(void (*on_exit)());

// Whether this process is a copy made by fork (a test forked, and the child
// goes on without exec): its process id is no longer the one the process
// started with. Such a copy has the calling thread only, and every lock
// another thread held at the fork stays held.
bool is_forked_copy();

namespace detail {

// The signals a failed write raises, SIGPIPE (a reader that stopped; the
// process entry also ignores it) and SIGXFSZ (a file past the size limit),
// are held blocked on the thread that writes the reports (the main thread),
// so that such a write fails with EPIPE or EFBIG, an I/O error of the run
// with its error line and status 101. Without that, a test that gives
// SIGPIPE its default action back (as programs that want `| head` to end
// them do), or lowers RLIMIT_FSIZE for the whole process, would have the
// run killed without a word. The threads that run tests get each signal as
// the process was started with it: a thread made by the holding thread lets
// them through (`release_held_write_signals`), and threads made by one that
// did inherit its mask. `holds_write_signals` tells whether the calling
// thread is the holding one, so that no other pays the system call.
void hold_write_signals();
bool holds_write_signals();
void release_held_write_signals();

// For the process entry: the arguments `raw_args` returns.
void keep_args(int argc, char** argv);

}  // namespace detail

}  // namespace vorn::rt
