// Process services: the arguments, the environment, the exit.
#include "vorn/rt/process.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <cerrno>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "vorn/rt/print.hpp"
#include "vorn/rt/text.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define VORN_DETAIL_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORN_DETAIL_LEAK_CHECKED 1
#endif
#endif
#ifdef VORN_DETAIL_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace vorn::rt {
namespace {

int g_argc = 0;
char** g_argv = nullptr;

// Taken before main, while the process is surely still the one that started.
const pid_t g_start_pid = ::getpid();

using ExitFunction = void (*)(int);

// The C library's _exit, behind the one this library defines (or behind a
// sanitizer's, which then still sees the end of the process).
ExitFunction real_exit() {
  static const ExitFunction real = reinterpret_cast<ExitFunction>(::dlsym(RTLD_NEXT, "_exit"));
  return real;
}

[[noreturn]] void end_process_now(int status) {
  if (const ExitFunction real = real_exit()) real(status);
  for (;;) ::syscall(SYS_exit_group, status);
}

// The exit guard: the callback, the process it belongs to, and its state.
enum GuardState : int { kOff, kArmed, kFiring };
std::atomic<void (*)()> g_on_exit{nullptr};
std::atomic<int> g_guard{kOff};
std::atomic<pid_t> g_guarded_pid{0};

// Runs at every end of the process: returns when the guard is off (or this
// is a forked child), else ends the process as a failure. A second thread
// that ends the process meanwhile waits for the first to finish.
void check_exit() {
  if (::getpid() != g_guarded_pid.load(std::memory_order_acquire)) return;
  int armed = kArmed;
  if (!g_guard.compare_exchange_strong(armed, kFiring, std::memory_order_acq_rel)) {
    if (armed == kOff) return;
    for (;;) ::pause();
  }
  if (void (*on_exit)() = g_on_exit.load(std::memory_order_acquire)) on_exit();
  exit_process(101);
}

// The write signals held on the main thread that were not blocked when the
// process started, which test threads let through again; empty until held.
sigset_t g_held_signals;
std::atomic<bool> g_signals_held{false};
// Whether the calling thread has them held (the thread that held them, and
// only until it lets them through).
thread_local bool t_holds_signals = false;

}  // namespace

namespace detail {

void hold_write_signals() {
  sigset_t write_signals;
  sigemptyset(&write_signals);
  sigaddset(&write_signals, SIGPIPE);
  sigaddset(&write_signals, SIGXFSZ);
  sigset_t before;
  if (::pthread_sigmask(SIG_BLOCK, &write_signals, &before) != 0) return;
  sigemptyset(&g_held_signals);
  for (const int sig : {SIGPIPE, SIGXFSZ})
    if (sigismember(&before, sig) == 0) sigaddset(&g_held_signals, sig);
  g_signals_held.store(true, std::memory_order_release);
  t_holds_signals = true;
}

bool holds_write_signals() { return t_holds_signals; }

void release_held_write_signals() {
  if (!g_signals_held.load(std::memory_order_acquire)) return;
  (void)::pthread_sigmask(SIG_UNBLOCK, &g_held_signals, nullptr);
  t_holds_signals = false;
}

void keep_args(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;
}

}  // namespace detail

std::span<char* const> raw_args() {
  return std::span<char* const>(g_argv, static_cast<std::size_t>(g_argc > 0 ? g_argc : 0));
}

bool is_forked_copy() { return ::getpid() != g_start_pid; }

std::optional<std::string> env_var(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

void exit_process(int status) {
  (void)Stdout::get().flush();
  // What tests wrote through the C library's streams (printf to a pipe or a
  // file, which capture does not take) still waits in its buffers; exit
  // would have written it out, and a failing run must not lose it.
  std::fflush(nullptr);
#ifdef VORN_DETAIL_LEAK_CHECKED
  // LeakSanitizer looks for leaks at exit, which a process ended here never
  // reaches: without this, a failing run (status 101) was never checked.
  // Not in a forked copy, which ends in the middle of its parent's work.
  if (!is_forked_copy()) __lsan_do_leak_check();
#endif
  end_process_now(status);
}

namespace {

// The NUL-terminated strings of a file of /proc/self, in order; nothing
// when it cannot be opened.
std::optional<std::vector<std::string>> read_proc_strings(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string all;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    all.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Each string ends with a NUL byte.
  std::vector<std::string> strings;
  std::size_t start = 0;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i] == '\0') {
      strings.emplace_back(all, start, i - start);
      start = i + 1;
    }
  return strings;
}

}  // namespace

std::vector<std::string> startup_args() {
  return read_proc_strings("/proc/self/cmdline").value_or(std::vector<std::string>());
}

std::optional<std::vector<std::string>> startup_environment() {
  return read_proc_strings("/proc/self/environ");
}

void set_exit_guard(void (*on_exit)()) {
  // The handlers are registered once, when first needed, so that they run
  // before those of everything that existed by then.
  static const bool registered = [] {
    (void)real_exit();
    std::atexit(&check_exit);
    std::at_quick_exit(&check_exit);
    return true;
  }();
  (void)registered;
  g_guarded_pid.store(::getpid(), std::memory_order_release);
  g_on_exit.store(on_exit, std::memory_order_release);
  g_guard.store(on_exit != nullptr ? kArmed : kOff, std::memory_order_release);
}

}  // namespace vorn::rt

// ---------------------------------------------------------------------------
// _exit and _Exit skip every exit handler: these definitions take precedence
// over the C library's for the whole process, so that the guard sees them
// too. They stay noreturn through the C library's declarations (Clang takes
// the attribute only on a first declaration).

extern "C" {

void _exit(int status) {
  vorn::rt::check_exit();
  vorn::rt::end_process_now(status);
}

void _Exit(int status) {
  vorn::rt::check_exit();
  vorn::rt::end_process_now(status);
}

}  // extern "C"
