// The process entry and process services: arguments, environment, exit.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorn::rt {

// The process entry: records the arguments, names the main thread "main",
// ignores SIGPIPE (a closed output is an error of the write), redirects the
// standard streams, installs the terminate and crash handlers, calls
// `program_entry` and returns the exit status (0) once it returns. A failure
// that escapes `program_entry` is a failure of the main thread: reported (a
// raised one already was), then the process exits with status 101.
int process_main(int argc, char** argv, void (*program_entry)());

// The arguments as the process received them (the first is the program
// path), unchecked bytes.
std::span<char* const> raw_args();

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

}  // namespace vorn::rt
