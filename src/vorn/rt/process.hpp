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

// SIGPIPE, which the process entry ignores so that a closed output is an
// error of the write, is also held blocked on the thread that writes the
// reports (the main thread): a test that gives SIGPIPE its default action
// back (as programs that want `| head` to end them do) must not let a
// reader that stops early end the run without a word. The threads that run
// tests let it through again, unless the process was started with it
// blocked.
void hold_sigpipe();
void release_held_sigpipe();

// For the process entry: the arguments `raw_args` returns.
void keep_args(int argc, char** argv);

}  // namespace detail

}  // namespace vorn::rt
