// The end of a forked copy of the run that got back to a test's boundary.
#include "vorn/runner/forked_child.hpp"

#include <cstdio>
#include <string>

#include <stdio_ext.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "vorn/rt/process.hpp"

namespace vorn::runner {

namespace {

// The child's own descriptor 2, not the run's duplicate of it: a test that
// forks often points the child's standard error at a pipe it reads.
void write_err(std::string_view text) {
  (void)rt::detail::write_fully(STDERR_FILENO, text.data(), text.size());
}

}  // namespace

void end_if_forked_child(std::string_view test_name, bool failed, const rt::CaptureBuffer* output) {
  if (!rt::is_forked_copy()) return;
  // Nothing below may wait for a lock that another thread of the parent
  // held at the fork.
  rt::detail::write_straight_to_descriptors();
  const std::string pid = std::to_string(::getpid());
  if (failed) {
    write_err("\nerror: test `" + std::string(test_name) + "` failed in process " + pid +
              ", which it forked; that process ends with status 101\n");
    if (output != nullptr) {
      write_err("---- " + std::string(test_name) + " output in process " + pid + " ----\n");
      bool ends_with_newline = true;
      if (!output->try_write_to(STDERR_FILENO, ends_with_newline)) {
        write_err("(not available: another thread was writing it)\n");
      } else if (!ends_with_newline) {
        write_err("\n");
      }
      write_err("---- end of output ----\n");
    }
  }
  // What the child printed through the C library's streams would have been
  // written out by exit; their locks are not waited for.
  __fsetlocking(stdout, FSETLOCKING_BYCALLER);
  __fsetlocking(stderr, FSETLOCKING_BYCALLER);
  std::fflush(stdout);
  std::fflush(stderr);
  // The system call itself: no exit handler of the run's runs in the copy.
  for (;;) ::syscall(SYS_exit_group, failed ? 101 : 0);
}

}  // namespace vorn::runner
