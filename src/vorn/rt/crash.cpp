// Reports of fatal signals, and the notes of running tests they list.
#include "vorn/rt/crash.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "vorn/rt/current_thread.hpp"
#include "vorn/rt/print.hpp"
#include "vorn/rt/process.hpp"
#include "vorn/rt/stack_pool.hpp"

namespace vorn::rt {
namespace {

// Set right before the terminate handler aborts: the abort then goes
// unreported.
std::atomic<bool> g_abort_reported{false};

constexpr int kNoteSlots = 4096;

// One running test. `tid` is 0 for a free slot, -1 while the slot is being
// filled or emptied, and the thread's id while the note is in force.
struct NoteSlot {
  std::atomic<pid_t> tid{0};
  std::atomic<const char*> name{nullptr};
  std::atomic<std::size_t> name_size{0};
  std::atomic<const CaptureBuffer*> capture{nullptr};
};

NoteSlot g_notes[kNoteSlots];
thread_local int t_note_slot = -1;

std::atomic<bool> g_crash_handler_installed{false};
std::atomic<bool> g_crashing{false};

// The fatal signals, then the requests to end the process from outside (a
// CI job's time limit, Ctrl-C, a closed terminal), which are reported with
// the running tests and then obeyed; then the other signals whose default
// action ends the process, which a test may leave on its way (an alarm it
// set and never cancelled, a timer, a CPU limit, a signal meant for a
// handler it did not install): reported like the requests, or the run would
// end without a word of what ran.
constexpr int kHandledSignals[] = {SIGSEGV, SIGBUS,  SIGFPE,    SIGILL,  SIGABRT, SIGTERM,
                                   SIGINT,  SIGHUP,  SIGQUIT,   SIGALRM, SIGVTALRM,
                                   SIGPROF, SIGUSR1, SIGUSR2,   SIGXCPU};
constexpr int kEndSignals[] = {SIGTERM, SIGINT,    SIGHUP,  SIGQUIT, SIGALRM,
                               SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2, SIGXCPU};

// Output of the handler: a fixed buffer written out with write(2) only.
class SignalWriter {
 public:
  void text(std::string_view s) {
    for (char c : s) {
      if (used_ == sizeof buf_) flush();
      buf_[used_++] = c;
    }
  }
  void number(std::uint64_t v) {
    char digits[20];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (n > 0) text(std::string_view(&digits[--n], 1));
  }
  void flush() {
    (void)detail::write_to_stderr(buf_, used_);
    used_ = 0;
  }

 private:
  char buf_[1024];
  std::size_t used_ = 0;
};

std::string_view signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV (invalid memory reference)";
    case SIGBUS: return "SIGBUS (access to undefined memory)";
    case SIGFPE: return "SIGFPE (erroneous arithmetic operation)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (process abort signal)";
    case SIGTERM: return "SIGTERM (termination request)";
    case SIGINT: return "SIGINT (interrupt)";
    case SIGHUP: return "SIGHUP (hangup)";
    case SIGQUIT: return "SIGQUIT (quit)";
    case SIGALRM: return "SIGALRM (alarm clock)";
    case SIGVTALRM: return "SIGVTALRM (virtual timer expired)";
    case SIGPROF: return "SIGPROF (profiling timer expired)";
    case SIGUSR1: return "SIGUSR1 (user-defined signal 1)";
    case SIGUSR2: return "SIGUSR2 (user-defined signal 2)";
    case SIGXCPU: return "SIGXCPU (CPU time limit exceeded)";
    default: return "(unexpected signal)";
  }
}

std::string_view note_name(const NoteSlot& slot) {
  const char* name = slot.name.load(std::memory_order_acquire);
  const std::size_t size = slot.name_size.load(std::memory_order_acquire);
  return name != nullptr ? std::string_view(name, size) : std::string_view("<unknown>");
}

// The note of the test the crashing thread belongs to: the one it runs, or,
// for a thread that a test started, the running test whose buffer it
// captures into. Null when there is none.
const NoteSlot* crashing_test() {
  if (t_note_slot >= 0) return &g_notes[t_note_slot];
  const CaptureBuffer* const buffer = capture_target().get();
  if (buffer == nullptr) return nullptr;
  for (const NoteSlot& slot : g_notes) {
    if (slot.tid.load(std::memory_order_acquire) <= 0) continue;
    if (slot.capture.load(std::memory_order_acquire) == buffer) return &slot;
  }
  return nullptr;
}

// The output the test of `slot` has captured so far, when it captures.
void write_output_so_far(SignalWriter& out, const NoteSlot& slot) {
  const CaptureBuffer* capture = slot.capture.load(std::memory_order_acquire);
  if (capture == nullptr) return;
  out.text("---- ");
  out.text(note_name(slot));
  out.text(" output so far ----\n");
  out.flush();
  bool ends_with_newline = true;
  // (Where the lines around it go: descriptor 2 when a test closed ours.)
  const int fd = ::fcntl(stderr_descriptor(), F_GETFD) >= 0 ? stderr_descriptor() : STDERR_FILENO;
  if (!capture->try_write_to(fd, ends_with_newline)) {
    out.text("(not available: the thread was writing it)\n");
  } else if (!ends_with_newline) {
    out.text("\n");
  }
  out.text("---- end of output ----\n");
}

// The tests running now, when there are any.
void write_running_tests(SignalWriter& out) {
  bool header = false;
  for (const NoteSlot& slot : g_notes) {
    if (slot.tid.load(std::memory_order_acquire) <= 0) continue;
    if (!header) {
      out.text("tests running when the signal arrived:\n");
      header = true;
    }
    out.text("    ");
    out.text(note_name(slot));
    out.text("\n");
  }
  out.flush();
}

void report_crash(int sig) {
  SignalWriter out;
  const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
  out.text("\nthread '");
  out.text(current_thread_name());
  out.text("' (");
  out.number(static_cast<std::uint64_t>(self));
  out.text(") received signal ");
  out.text(signal_name(sig));
  out.text("\n");
  if (const NoteSlot* test = crashing_test()) write_output_so_far(out, *test);
  write_running_tests(out);
}

// A request to end the process names no thread (whichever thread takes it
// is no more to blame than another), only the running tests. Their output
// stays out: a test may end meanwhile and free its buffer, which the handler
// cannot stop.
void report_end_request(int sig) {
  SignalWriter out;
  out.text("\nthe process received signal ");
  out.text(signal_name(sig));
  out.text("\n");
  write_running_tests(out);
}

bool is_end_signal(int sig) {
  for (const int end : kEndSignals)
    if (sig == end) return true;
  return false;
}

void on_fatal_signal(int sig, siginfo_t*, void*) {
  const int saved_errno = errno;
  if (g_crashing.exchange(true)) {
    // Another thread is reporting; it ends the process.
    for (;;) ::pause();
  }
  if (is_forked_copy()) {
    // A child a test forked (a server it then stops with SIGTERM, a crash it
    // expects): the signal is the test's business, and the notes of running
    // tests are the parent's, not this process's.
  } else if (is_end_signal(sig)) {
    report_end_request(sig);
  } else if (!(sig == SIGABRT && g_abort_reported.load())) {
    report_crash(sig);
  }
  // The default action, once this handler returns: the signal was blocked
  // while it ran, and a fault that repeats is handled the default way too.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
  errno = saved_errno;
}

}  // namespace

void install_crash_handler() {
  if (g_crash_handler_installed.exchange(true)) return;
  // The calling thread's alternate stack, kept for the whole process.
  static char first_stack[detail::kSignalStackSize];
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t stack{};
    stack.ss_sp = first_stack;
    stack.ss_size = sizeof first_stack;
    (void)::sigaltstack(&stack, nullptr);
  }
  for (int sig : kHandledSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0) continue;
    // (An ignored signal, as under nohup, stays ignored.)
    const bool has_handler = (old.sa_flags & SA_SIGINFO) ? old.sa_sigaction != nullptr
                                                         : old.sa_handler != SIG_DFL;
    if (has_handler) continue;
    struct sigaction action {};
    action.sa_sigaction = &on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
  }
}

namespace detail {

bool crash_handler_installed() { return g_crash_handler_installed.load(std::memory_order_relaxed); }

void note_abort_reported() { g_abort_reported.store(true); }

void restore_default_fatal_signals() {
  for (int sig : kHandledSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0) continue;
    if (!(old.sa_flags & SA_SIGINFO) || old.sa_sigaction != &on_fatal_signal) continue;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
  }
}

}  // namespace detail

RunningTestNote::RunningTestNote(std::string_view name, const CaptureBuffer* capture) noexcept
    : slot_(-1) {
  if (t_note_slot >= 0) return;
  for (int i = 0; i < kNoteSlots; ++i) {
    pid_t expected = 0;
    if (!g_notes[i].tid.compare_exchange_strong(expected, -1, std::memory_order_acquire)) continue;
    NoteSlot& slot = g_notes[i];
    slot.name.store(name.data(), std::memory_order_relaxed);
    slot.name_size.store(name.size(), std::memory_order_relaxed);
    slot.capture.store(capture, std::memory_order_relaxed);
    slot.tid.store(current_thread_id(), std::memory_order_release);
    slot_ = i;
    t_note_slot = i;
    return;
  }
}

std::vector<std::string> running_test_names() {
  std::vector<std::string> names;
  for (const NoteSlot& slot : g_notes) {
    if (slot.tid.load(std::memory_order_acquire) <= 0) continue;
    names.emplace_back(note_name(slot));
  }
  return names;
}

RunningTestNote::~RunningTestNote() {
  if (slot_ < 0) return;
  NoteSlot& slot = g_notes[slot_];
  slot.tid.store(-1, std::memory_order_relaxed);
  t_note_slot = -1;
  slot.capture.store(nullptr, std::memory_order_relaxed);
  slot.name.store(nullptr, std::memory_order_relaxed);
  slot.name_size.store(0, std::memory_order_relaxed);
  slot.tid.store(0, std::memory_order_release);
}

}  // namespace vorn::rt
