// Running a piece of a test in a child process, to see it end the process:
// the core of death tests.
//
// `run_in_child` forks on the calling thread (a test's own thread). The
// child sends its standard error into a pipe the caller reads, its standard
// output into the calling test's output, runs `body`, and, if `body` returns,
// ends at once with `_exit` after reporting the byte `body` returned: it never
// goes back into the test that forked it, and never runs the exit handlers of
// the run it was copied from. An `exit(n)` inside `body` ends the child with
// status n after writing out the C library's standard streams, skipping the
// parent's exit handlers and static destructors too.
//
// Fork in a multi-threaded process: the child has this thread only. A lock
// another thread held at the fork (the runner's output locks, a capture
// buffer's, one of the test's own) stays held in the child for ever, so
// what `body` runs must not need one; the runner's own code on the child's
// paths takes none (output goes straight to the descriptors, the runner's
// crash report is switched off, the C library's standard streams stop
// locking). malloc stays usable: the C library makes it safe across fork.
// The child dies with SIGKILL should the forking thread end first (the run
// ended on it).
#pragma once

#include <optional>
#include <string>

namespace vorn::rt {

struct ChildRun {
  // Empty when the child ran; else why it could not be made.
  std::string error;
  // The child's wait status (as waitpid gives it).
  int wait_status = 0;
  // What `body` returned, when it returned: the child did not die of it.
  std::optional<unsigned char> returned;
  // Everything the child wrote to its standard error.
  std::string error_output;
};

// What `returned` holds when `body` ended by an exception (it is caught in
// the child).
inline constexpr unsigned char kChildBodyThrew = 0xff;

ChildRun run_in_child(unsigned char (*body)(void* context), void* context);

// Whether `pattern`, a POSIX extended regular expression, matches somewhere
// in `text` (up to its first NUL byte). Nothing when the pattern does not
// compile. An empty pattern matches anything.
std::optional<bool> search_extended_regex(const std::string& pattern, const std::string& text);

}  // namespace vorn::rt
