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
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <regex.h>
#include <stdio_ext.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vorn/rt/crash.hpp"
#include "vorn/rt/print.hpp"
#include "vorn/rt/process.hpp"

extern "C" void __tsan_init() __attribute__((weak));
extern "C" void __asan_init() __attribute__((weak));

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

// Ends a child at once, by the system call itself: a sanitizer's _exit
// would first wait a second for the other threads a new-process child has
// (the runner's).
[[noreturn]] void end_child(int status) {
  for (;;) ::syscall(SYS_exit_group, status);
}

// An exit(n) in the child: the last handler registered runs first, writes
// out the standard streams and ends with n before the parent's handlers.
void end_child_on_exit(int status, void*) {
  std::fflush(stdout);
  std::fflush(stderr);
  end_child(status);
}

// The part of a child's life both kinds of child share, once its standard
// output and error are the parent's pipes: runs `body` and reports on
// `status_fd` what it returned, unless it ended the process first.
[[noreturn]] void run_body(unsigned char (*body)(void*), void* context, int status_fd,
                           bool forked) {
  detail::write_straight_to_descriptors();
  detail::restore_default_fatal_signals();
  // What was buffered before is not the child's output: a forked child's
  // parent writes it, and a new process buffered it before its death test,
  // where its output is not shown.
  __fpurge(stdout);
  if (forked) {
    // No lock another thread held on these streams at the fork is waited
    // for.
    __fsetlocking(stdout, FSETLOCKING_BYCALLER);
    __fsetlocking(stderr, FSETLOCKING_BYCALLER);
  }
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
  end_child(1);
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
  run_body(body, context, status_fd, true);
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

// Why a child's end cannot be known. With SIGCHLD ignored (a test may set
// it to SIG_IGN, as programs that never wait for their children do), the
// system reaps every child at its end and leaves no status to wait for: the
// death test must fail, never judge a status it did not get.
std::string wait_error(int err) {
  std::string text = std::string("cannot learn how the child ended: ") + std::strerror(err);
  struct sigaction action {};
  if (err == ECHILD && ::sigaction(SIGCHLD, nullptr, &action) == 0 &&
      (action.sa_handler == SIG_IGN || (action.sa_flags & SA_NOCLDWAIT) != 0))
    text += " (SIGCHLD is ignored in this process, so the system reaped the child as it ended)";
  return text;
}

// Pipe ends are moved up to here, clear of 0-5 (a new-process child gets its
// pipes on 3-5), before they are handed on.
constexpr int kFirstPipeEnd = 10;

// The three pipes between the caller and one child: its standard output,
// its standard error and its status, [read end, write end] each. Every end
// is in `open_pipe_ends` while it is open.
struct ChildPipes {
  int ends[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};

  int out_write() const { return ends[0][1]; }
  int err_write() const { return ends[1][1]; }
  int status_write() const { return ends[2][1]; }

  // With `g_pipes_mutex` held. The error's text, or empty.
  std::string make(std::vector<int>& registry) {
    for (auto& p : ends) {
      int made[2];
      if (::pipe2(made, O_CLOEXEC) != 0) return std::string("cannot make a pipe: ") + std::strerror(errno);
      for (int k = 0; k < 2; ++k) {
        p[k] = ::fcntl(made[k], F_DUPFD_CLOEXEC, kFirstPipeEnd);
        ::close(made[k]);
        if (p[k] >= 0) registry.push_back(p[k]);
      }
      if (p[0] < 0 || p[1] < 0) return std::string("cannot move a pipe's ends: ") + std::strerror(errno);
    }
    return {};
  }

  // With `g_pipes_mutex` held, once the child has its copies (or none).
  void close_write_ends(std::vector<int>& registry) {
    for (auto& p : ends) close_pipe_end(registry, p[1]);
  }

  // Reads the child's outputs to their end (its standard output into the
  // test's output, its standard error into `run`), waits for it, and
  // returns what it left on the status pipe (at most two bytes). Then closes
  // the read ends. `child` is -1 when none was made.
  std::string finish(pid_t child, ChildRun& run) {
    std::string status;
    if (child > 0) {
      read_child_output(ends[0][0], ends[1][0], run.error_output);
      int waited = 0;
      while ((waited = ::waitpid(child, &run.wait_status, 0)) < 0 && errno == EINTR) {
      }
      if (waited < 0) run.error = wait_error(errno);
      // Written before the child ended, if at all: there now or never.
      char bytes[2];
      (void)::fcntl(ends[2][0], F_SETFL, O_NONBLOCK);
      const ssize_t n = ::read(ends[2][0], bytes, sizeof bytes);
      if (n > 0) status.assign(bytes, static_cast<std::size_t>(n));
    }
    std::lock_guard lock(g_pipes_mutex);
    for (auto& p : ends) close_pipe_end(open_pipe_ends(), p[0]);
    return status;
  }
};

}  // namespace

ChildRun run_in_child(unsigned char (*body)(void*), void* context) {
  ChildRun run;
  ChildPipes pipes;
  const pid_t parent = ::getpid();
  pid_t child = -1;
  {
    std::lock_guard lock(g_pipes_mutex);
    auto& ends = open_pipe_ends();
    run.error = pipes.make(ends);
    if (run.error.empty()) {
      child = ::fork();
      if (child == 0)
        run_child(body, context, parent, pipes.out_write(), pipes.err_write(),
                  pipes.status_write());
      if (child < 0) run.error = std::string("cannot fork: ") + std::strerror(errno);
    }
    pipes.close_write_ends(ends);
  }
  const std::string status = pipes.finish(child, run);
  if (!status.empty()) run.returned = static_cast<unsigned char>(status[0]);
  return run;
}

namespace {

constexpr const char* kChildVariable = "VORN_DEATH_TEST_CHILD";
// The descriptors a child of `run_in_new_process` is started with, besides
// 0-2: its output and error output for the parent, and its status.
constexpr int kChildOut = 3;
constexpr int kChildErr = 4;
constexpr int kChildStatus = 5;
// The first byte on the status pipe: the child got to `run_as_death_child`.
constexpr unsigned char kReached = 'S';

}  // namespace

bool forked_children_may_hang() {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  return true;
#else
  // Linked with a sanitizer's runtime, which this file may not have been
  // built for.
  return &__tsan_init != nullptr || &__asan_init != nullptr;
#endif
}

ChildRun run_in_new_process(const std::string& token, std::span<const std::string_view> dropped) {
  ChildRun run;
  const std::vector<std::string> args = startup_args();
  if (args.empty()) {
    run.error = "cannot read this program's arguments from /proc/self/cmdline";
    return run;
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string variable = std::string(kChildVariable) + "=" + token;
  // The child is the program started afresh: with the environment it was
  // started with, as with the arguments. `environ` itself is not read here:
  // another test may call setenv meanwhile, which can move and free the
  // array under this thread.
  const std::optional<std::vector<std::string>> environment = startup_environment();
  if (!environment) {
    run.error = "cannot read this program's environment from /proc/self/environ";
    return run;
  }
  std::vector<char*> envp;
  for (const std::string& entry : *environment) {
    const std::string_view name = std::string_view(entry).substr(0, entry.find('='));
    if (name == kChildVariable ||
        std::find(dropped.begin(), dropped.end(), name) != dropped.end())
      continue;
    envp.push_back(const_cast<char*>(entry.c_str()));
  }
  envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);

  ChildPipes pipes;
  pid_t child = -1;
  {
    std::lock_guard lock(g_pipes_mutex);
    auto& ends = open_pipe_ends();
    run.error = pipes.make(ends);
    if (run.error.empty()) {
      posix_spawn_file_actions_t actions;
      ::posix_spawn_file_actions_init(&actions);
      ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
      ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
      ::posix_spawn_file_actions_adddup2(&actions, pipes.out_write(), kChildOut);
      ::posix_spawn_file_actions_adddup2(&actions, pipes.err_write(), kChildErr);
      ::posix_spawn_file_actions_adddup2(&actions, pipes.status_write(), kChildStatus);
      const int spawned =
          ::posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
      ::posix_spawn_file_actions_destroy(&actions);
      if (spawned != 0) {
        child = -1;
        run.error = std::string("cannot start this program again: ") + std::strerror(spawned);
      }
    }
    pipes.close_write_ends(ends);
  }
  const std::string status = pipes.finish(child, run);
  run.reached = !status.empty() && static_cast<unsigned char>(status[0]) == kReached;
  if (run.reached && status.size() == 2) run.returned = static_cast<unsigned char>(status[1]);
  return run;
}

const DeathChildToken& death_child_token() {
  static const DeathChildToken token = [] {
    DeathChildToken read;
    const char* value = std::getenv(kChildVariable);
    if (value == nullptr) return read;
    std::string text = value;
    ::unsetenv(kChildVariable);
    for (int fd : {kChildOut, kChildErr, kChildStatus}) {
      struct stat about;
      if (::fstat(fd, &about) != 0 || !S_ISFIFO(about.st_mode)) {
        read.error = std::string(kChildVariable) +
                     " is set, but this process was not started as a death test's child "
                     "(descriptor " + std::to_string(fd) + " is not a pipe)";
        return read;
      }
    }
    // Not for what the child runs before its death test.
    for (int fd : {kChildOut, kChildErr, kChildStatus}) (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
    read.token = std::move(text);
    return read;
  }();
  return token;
}

void run_as_death_child(unsigned char (*body)(void*), void* context) {
  // This child's own run must not turn the body's exit into its own verdict.
  set_exit_guard(nullptr);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  (void)!::write(kChildStatus, &kReached, 1);
  ::dup2(kChildOut, STDOUT_FILENO);
  ::dup2(kChildErr, STDERR_FILENO);
  ::close(kChildOut);
  ::close(kChildErr);
  run_body(body, context, kChildStatus, false);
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
