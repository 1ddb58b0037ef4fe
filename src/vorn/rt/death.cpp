// Death tests' child processes: fork, pipes, and the regular expressions
// their standard error is matched with.
#include "vorn/rt/death.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <regex.h>
#include <stdio_ext.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vorn/rt/crash.hpp"
#include "vorn/rt/print.hpp"

namespace vorn::rt {
namespace {

// The read ends of the pipes of every child still being read, held while a
// thread makes its pipes and forks: a child closes the others' copies, or a
// death test running at the same time on another thread would see the end
// of its child's output only once this child ends as well.
std::mutex g_pipes_mutex;
std::vector<int>& open_pipe_ends() {
  static std::vector<int>* ends = new std::vector<int>();
  return *ends;
}

// With the lock held, so that the number is not taken again before it is
// out of the list.
void close_pipe_end(std::vector<int>& ends, int fd) {
  if (fd < 0) return;
  ends.erase(std::remove(ends.begin(), ends.end(), fd), ends.end());
  ::close(fd);
}

// An exit(n) in the child: the last handler registered runs first, writes
// out the standard streams and ends with n before the parent's handlers.
void end_child_on_exit(int status, void*) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

[[noreturn]] void run_child(unsigned char (*body)(void*), void* context, pid_t parent, int out_fd,
                            int err_fd, int status_fd) {
  // The forking thread's end ends the child too.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(1);
  for (int fd : open_pipe_ends())
    if (fd != out_fd && fd != err_fd && fd != status_fd) ::close(fd);
  ::dup2(out_fd, STDOUT_FILENO);
  ::dup2(err_fd, STDERR_FILENO);
  ::close(out_fd);
  ::close(err_fd);
  detail::write_straight_to_descriptors();
  detail::restore_default_fatal_signals();
  // What the parent had buffered is the parent's to write; and no lock
  // another thread held on these streams at the fork is waited for.
  __fpurge(stdout);
  __fsetlocking(stdout, FSETLOCKING_BYCALLER);
  __fsetlocking(stderr, FSETLOCKING_BYCALLER);
  ::on_exit(&end_child_on_exit, nullptr);
  unsigned char returned = kChildBodyThrew;
  try {
    returned = body(context);
  } catch (...) {
    // Nothing unwinds into the test the child was copied from.
  }
  std::fflush(stdout);
  std::fflush(stderr);
  (void)!::write(status_fd, &returned, 1);
  ::_exit(1);
}

// Reads both pipes to their end: the child's standard output into the
// test's output, its standard error into `error_output`.
void read_child_output(int out_fd, int err_fd, std::string& error_output) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (pollfd& p : fds) {
      if (p.fd < 0 || p.revents == 0) continue;
      const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        p.fd = -1;
        --open;
        continue;
      }
      const std::string_view bytes(buffer, static_cast<std::size_t>(n));
      if (p.fd == out_fd)
        print_out(bytes);
      else
        error_output.append(bytes);
    }
  }
}

}  // namespace

ChildRun run_in_child(unsigned char (*body)(void*), void* context) {
  ChildRun run;
  // out, err, status: [read end, write end] each.
  int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  const pid_t parent = ::getpid();
  pid_t child = -1;
  {
    std::lock_guard lock(g_pipes_mutex);
    auto& ends = open_pipe_ends();
    for (auto& p : pipes) {
      if (::pipe2(p, O_CLOEXEC) != 0) {
        run.error = std::string("cannot make a pipe: ") + std::strerror(errno);
        break;
      }
      ends.insert(ends.end(), {p[0], p[1]});
    }
    if (run.error.empty()) {
      child = ::fork();
      if (child == 0) run_child(body, context, parent, pipes[0][1], pipes[1][1], pipes[2][1]);
      if (child < 0) run.error = std::string("cannot fork: ") + std::strerror(errno);
    }
    for (auto& p : pipes) close_pipe_end(ends, p[1]);
  }
  if (child > 0) {
    read_child_output(pipes[0][0], pipes[1][0], run.error_output);
    while (::waitpid(child, &run.wait_status, 0) < 0 && errno == EINTR) {
    }
    // Written before the child ended, if at all: there now or never.
    unsigned char returned;
    (void)::fcntl(pipes[2][0], F_SETFL, O_NONBLOCK);
    if (::read(pipes[2][0], &returned, 1) == 1) run.returned = returned;
  }
  std::lock_guard lock(g_pipes_mutex);
  for (auto& p : pipes) close_pipe_end(open_pipe_ends(), p[0]);
  return run;
}

std::optional<bool> search_extended_regex(const std::string& pattern, const std::string& text) {
  if (pattern.empty()) return true;
  regex_t regex;
  if (::regcomp(&regex, pattern.c_str(), REG_EXTENDED | REG_NOSUB) != 0) return std::nullopt;
  const bool matched = ::regexec(&regex, text.c_str(), 0, nullptr, 0) == 0;
  ::regfree(&regex);
  return matched;
}

}  // namespace vorn::rt
