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
//
// `run_in_new_process` is the way without that caveat: it starts this
// program afresh (the same executable and arguments) as a child that knows
// it is one by `death_child_token`, and whose standard output and error go
// to /dev/null. The caller's front-end then runs in the child the same test
// up to the same point and calls `run_as_death_child` there, which sends the
// child's output to the caller as `run_in_child` does and runs the body.
// Costlier (a new process re-runs the test up to that point), but nothing of
// the caller's other threads is copied into the child.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorn::rt {

struct ChildRun {
  // Empty when the child ran; else why it could not be made, or why its end
  // cannot be known.
  std::string error;
  // The child's wait status (as waitpid gives it).
  int wait_status = 0;
  // What `body` returned, when it returned: the child did not die of it.
  std::optional<unsigned char> returned;
  // Everything the child wrote to its standard error.
  std::string error_output;
  // False when a child of `run_in_new_process` ended before it called
  // `run_as_death_child` (it did not get to the same point).
  bool reached = true;
};

// What `returned` holds when `body` ended by an exception (it is caught in
// the child).
inline constexpr unsigned char kChildBodyThrew = 0xff;

ChildRun run_in_child(unsigned char (*body)(void* context), void* context);

// Whether a forked child can hang on a lock of the allocator that another
// thread held at the fork: so under AddressSanitizer and ThreadSanitizer,
// whose allocator, unlike the C library's, is not made safe across fork.
bool forked_children_may_hang();

// Starts this program again as a death-test child told `token` (the
// front-end's), with the arguments and the environment it was started with
// (whatever setenv did since), less the variables `dropped` names,
// waits for it to end and reports what it did.
ChildRun run_in_new_process(const std::string& token, std::span<const std::string_view> dropped);

// In a child of `run_in_new_process`: its token; nothing in any other
// process. Read once, on the first call, which takes the token out of the
// environment so that processes the child starts do not inherit it. An
// error when the environment holds a token but the process was not started
// as a child (the descriptors it gets are missing).
struct DeathChildToken {
  std::optional<std::string> token;
  std::string error;
};
const DeathChildToken& death_child_token();

// In a child of `run_in_new_process`: from now on the child's standard
// output and error go to the parent, which learns that the child got here;
// then runs `body` and ends as `run_in_child`'s child does.
[[noreturn]] void run_as_death_child(unsigned char (*body)(void* context), void* context);

// Whether `pattern`, a POSIX extended regular expression, matches somewhere
// in `text` (up to its first NUL byte). Nothing when the pattern does not
// compile. An empty pattern matches anything.
std::optional<bool> search_extended_regex(const std::string& pattern, const std::string& text);

}  // namespace vorn::rt
