// Raising, reporting and catching failures; reports of fatal signals.
#include "vorn/rt/failure.hpp"
#include "vorn/rt/crash.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "vorn/rt/print.hpp"
#include "vorn/rt/process.hpp"
#include "vorn/rt/thread.hpp"

namespace vorn::rt {
namespace {

std::atomic<ReportHook> g_report_hook{&default_report};

// Set right before the terminate handler aborts: the crash handler then
// leaves the abort unreported.
std::atomic<bool> g_abort_reported{false};

// Cleared by the first report made while backtraces are off.
std::atomic<bool> g_first_failure{true};

// The location of the last failure raised on this thread, for the report of
// a raised failure that then could not unwind.
thread_local std::source_location t_last_raise;
thread_local bool t_has_last_raise = false;

bool backtraces_on() {
  const char* v = std::getenv("VORN_BACKTRACE");
  return v != nullptr && std::strcmp(v, "0") != 0;
}

void append_number(std::string& out, std::uint64_t v) { out += std::to_string(v); }

// The function around `address` in the symbol table of the ELF file at
// `path` whose image starts at `base`: found by reading the file, since an
// executable exports few of its symbols dynamically. Empty when not found.
std::string symtab_lookup(const char* path, std::uintptr_t base, std::uintptr_t address) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st;
  void* map = MAP_FAILED;
  if (::fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(sizeof(Elf64_Ehdr)))
    map = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return {};
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  const auto* bytes = static_cast<const unsigned char*>(map);
  const auto inside = [&](std::uint64_t offset, std::uint64_t len) {
    return offset <= size && len <= size - offset;
  };
  std::string found;
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(bytes);
  if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0 && eh->e_ident[EI_CLASS] == ELFCLASS64 &&
      eh->e_shentsize == sizeof(Elf64_Shdr) &&
      inside(eh->e_shoff, std::uint64_t{eh->e_shnum} * sizeof(Elf64_Shdr))) {
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes + eh->e_shoff);
    // Position-independent images are linked at 0; others at their address.
    const std::uintptr_t bias = eh->e_type == ET_DYN ? base : 0;
    const std::uintptr_t target = address - bias;
    for (unsigned i = 0; i < eh->e_shnum && found.empty(); ++i) {
      const Elf64_Shdr& sh = sections[i];
      if (sh.sh_type != SHT_SYMTAB || sh.sh_link >= eh->e_shnum) continue;
      const Elf64_Shdr& strtab = sections[sh.sh_link];
      if (!inside(sh.sh_offset, sh.sh_size) || !inside(strtab.sh_offset, strtab.sh_size)) continue;
      const auto* syms = reinterpret_cast<const Elf64_Sym*>(bytes + sh.sh_offset);
      const std::size_t count = sh.sh_size / sizeof(Elf64_Sym);
      for (std::size_t k = 0; k < count; ++k) {
        const Elf64_Sym& sym = syms[k];
        if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_name >= strtab.sh_size) continue;
        if (target < sym.st_value || target - sym.st_value >= (sym.st_size ? sym.st_size : 1)) continue;
        const char* name = reinterpret_cast<const char*>(bytes + strtab.sh_offset + sym.st_name);
        found.assign(name, ::strnlen(name, strtab.sh_size - sym.st_name));
        break;
      }
    }
  }
  ::munmap(map, size);
  return found;
}

// "  {i}: {function}\n" per frame of the current stack, innermost first,
// leaving out the reporter's own frames. A frame whose function cannot be
// named shows its binary and offset, which addr2line resolves.
void append_backtrace(std::string& out) {
  void* frames[128];
  const int n = ::backtrace(frames, 128);
  out += "stack backtrace:\n";
  constexpr int kSkip = 2;  // append_backtrace, default_report
  for (int i = kSkip; i < n; ++i) {
    out += "  ";
    append_number(out, static_cast<std::uint64_t>(i - kSkip));
    out += ": ";
    // A return address points after the call; look up the call itself.
    const auto address = reinterpret_cast<std::uintptr_t>(frames[i]) - 1;
    Dl_info info{};
    std::string name;
    if (::dladdr(reinterpret_cast<void*>(address), &info) != 0) {
      if (info.dli_sname != nullptr) {
        name = info.dli_sname;
      } else if (info.dli_fname != nullptr) {
        const auto base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
        name = symtab_lookup(info.dli_fname, base, address);
        if (name.empty()) name = symtab_lookup("/proc/self/exe", base, address);
      }
    }
    if (!name.empty()) {
      out += demangle(name.c_str());
    } else {
      out += info.dli_fname != nullptr && *info.dli_fname != '\0' ? info.dli_fname : "<unknown>";
      out += "+0x";
      char hex[17];
      const std::uintptr_t offset = address + 1 - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
      const int len = std::snprintf(hex, sizeof hex, "%zx", static_cast<std::size_t>(offset));
      out.append(hex, static_cast<std::size_t>(len > 0 ? len : 0));
    }
    out += '\n';
  }
}

// The message for an exception that was not raised through `raise_failure`.
std::string foreign_message(const std::string& type, const char* what) {
  std::string message = "uncaught exception of type `" + type + "`";
  if (what != nullptr) {
    message += ": ";
    message += what;
  }
  return message;
}

std::string current_exception_type() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  return type != nullptr ? demangle(type->name()) : std::string("<unknown>");
}

// Runs for a failure that cannot unwind: reports it through the hook chain
// with `can_unwind` false and aborts.
[[noreturn]] void on_terminate() {
  // The hook chain itself failed.
  static thread_local bool entered = false;
  if (entered) std::abort();
  entered = true;

  // Keep both streams for this thread from here on, so that nothing another
  // thread writes appears between flushed output and the report. A second
  // thread that ends up here waits on the first lock until the process ends.
  lock_stderr_forever();
  Stdout::get().lock_forever();
  (void)Stdout::get().flush();

  std::string message;
  FailureReport report;
  report.can_unwind = false;
  if (std::current_exception()) {
    try {
      throw;
    } catch (const Failure& failure) {
      message = failure.message() + "\nthe failure cannot unwind here (a function that does not allow it, or a destructor during unwinding); aborting";
      if (t_has_last_raise) {
        report.file = t_last_raise.file_name();
        report.line = t_last_raise.line();
        report.column = t_last_raise.column();
      }
    } catch (const std::exception& e) {
      message = foreign_message(current_exception_type(), e.what()) + "\nthe exception cannot unwind here; aborting";
    } catch (...) {
      message = foreign_message(current_exception_type(), nullptr) + "\nthe exception cannot unwind here; aborting";
    }
  } else {
    message = "terminate called without an active exception; aborting";
  }
  report.message = message;
  report_failure(report);
  g_abort_reported.store(true);
  std::abort();
}

}  // namespace

ReportHook report_hook() { return g_report_hook.load(std::memory_order_acquire); }

ReportHook set_report_hook(ReportHook hook) {
  return g_report_hook.exchange(hook != nullptr ? hook : &default_report, std::memory_order_acq_rel);
}

void default_report(const FailureReport& report) {
  std::string text = "\nthread '";
  text += current_thread_name();
  text += "' (";
  append_number(text, static_cast<std::uint64_t>(current_thread_id()));
  text += ") panicked";
  if (!report.file.empty()) {
    text += " at ";
    text += report.file;
    text += ':';
    append_number(text, report.line);
    text += ':';
    append_number(text, report.column);
  }
  text += ":\n";
  text += report.message;
  text += '\n';
  if (backtraces_on()) {
    append_backtrace(text);
  } else if (g_first_failure.exchange(false, std::memory_order_relaxed)) {
    text += "note: run with `VORN_BACKTRACE=1` environment variable to display a backtrace\n";
  }
  if (report.can_unwind) {
    print_err(text);
  } else {
    // The process ends next: a capture buffer would never be read again.
    lock_stderr();
    const CaptureTarget saved = set_capture_target(nullptr);
    print_err(text);
    set_capture_target(saved);
    unlock_stderr();
  }
}

void report_failure(const FailureReport& report) { report_hook()(report); }

void raise_failure(std::string message, std::source_location where) {
  t_last_raise = where;
  t_has_last_raise = true;
  FailureReport report;
  report.file = where.file_name();
  report.line = where.line();
  report.column = where.column();
  if (std::uncaught_exceptions() > 0) {
    // Raised while another exception unwinds this thread (from a destructor,
    // say): it cannot unwind, and the process ends here, with this
    // failure's own report where the user sees it.
    const std::string text =
        message + "\nthe failure cannot unwind here (raised while another failure unwinds); aborting";
    report.message = text;
    report.can_unwind = false;
    report_failure(report);
    g_abort_reported.store(true);
    std::abort();
  }
  report.message = message;
  report_failure(report);
  throw Failure(std::move(message));
}

Payload current_payload(const BoundaryLocation& where) {
  Payload payload;
  std::string message;
  try {
    throw;
  } catch (const Failure& failure) {
    payload.text = failure.message();  // reported when it was raised
    return payload;
  } catch (const std::exception& e) {
    payload.text = e.what();
    message = foreign_message(current_exception_type(), e.what());
  } catch (...) {
    payload.is_text = false;
    payload.type_name = current_exception_type();
    message = foreign_message(payload.type_name, nullptr);
  }
  FailureReport report;
  report.message = message;
  report.file = where.file;
  report.line = where.line;
  report.column = where.column;
  report_failure(report);
  return payload;
}

std::optional<Payload> catch_failure(void (*fn)(void*), void* ctx, const BoundaryLocation& where) {
  try {
    fn(ctx);
    return std::nullopt;
  } catch (abi::__forced_unwind&) {
    throw;  // thread cancellation must finish unwinding
  } catch (...) {
    return current_payload(where);
  }
}

void fail_process(std::string message, std::source_location where) {
  FailureReport report;
  // The process ends here: the report must not stay in a capture buffer.
  report.can_unwind = false;
  report.message = message;
  report.file = where.file_name();
  report.line = where.line();
  report.column = where.column();
  report_failure(report);
  exit_process(101);
}

void install_terminate_handler() { std::set_terminate(&on_terminate); }

std::string demangle(const char* mangled) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> out(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(mangled);
}

}  // namespace vorn::rt

// ---------------------------------------------------------------------------
// Fatal signals.

namespace vorn::rt {
namespace {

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

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

constexpr std::size_t kSignalStackSize = 64 * 1024;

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
    std::size_t done = 0;
    while (done < used_) {
      const ssize_t n = ::write(STDERR_FILENO, buf_ + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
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
    default: return "(unexpected signal)";
  }
}

std::string_view note_name(const NoteSlot& slot) {
  const char* name = slot.name.load(std::memory_order_acquire);
  const std::size_t size = slot.name_size.load(std::memory_order_acquire);
  return name != nullptr ? std::string_view(name, size) : std::string_view("<unknown>");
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

  if (t_note_slot >= 0) {
    const NoteSlot& mine = g_notes[t_note_slot];
    if (const CaptureBuffer* capture = mine.capture.load(std::memory_order_acquire)) {
      out.text("---- ");
      out.text(note_name(mine));
      out.text(" output so far ----\n");
      out.flush();
      bool ends_with_newline = true;
      if (!capture->try_write_to(STDERR_FILENO, ends_with_newline)) {
        out.text("(not available: the thread was writing it)\n");
      } else if (!ends_with_newline) {
        out.text("\n");
      }
      out.text("---- end of output ----\n");
    }
  }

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

void on_fatal_signal(int sig, siginfo_t*, void*) {
  const int saved_errno = errno;
  if (g_crashing.exchange(true)) {
    // Another thread is reporting; it ends the process.
    for (;;) ::pause();
  }
  if (!(sig == SIGABRT && g_abort_reported.load())) report_crash(sig);
  // The default action, once this handler returns: the signal was blocked
  // while it ran, and a fault that repeats is handled the default way too.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
  errno = saved_errno;
}

// Alternate signal stacks are mapped once and then reused: a thread gives
// its stack back when it ends, so starting a thread costs no mapping (and
// no heap traffic) once as many stacks exist as threads run at once.
std::mutex& signal_stack_pool_mutex() {
  static std::mutex* m = new std::mutex();
  return *m;
}
std::vector<void*>& signal_stack_pool() {
  static std::vector<void*>* pool = new std::vector<void*>();
  return *pool;
}

void* take_signal_stack() {
  {
    std::lock_guard lock(signal_stack_pool_mutex());
    std::vector<void*>& pool = signal_stack_pool();
    if (!pool.empty()) {
      void* stack = pool.back();
      pool.pop_back();
      return stack;
    }
  }
  void* memory = ::mmap(nullptr, kSignalStackSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  return memory == MAP_FAILED ? nullptr : memory;
}

void give_back_signal_stack(void* stack) {
  try {
    std::lock_guard lock(signal_stack_pool_mutex());
    signal_stack_pool().push_back(stack);
  } catch (...) {
    ::munmap(stack, kSignalStackSize);
  }
}

// Gives the calling thread an alternate signal stack: its memory, or null
// when the thread already has one or none could be made.
void* make_signal_stack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return nullptr;
  void* memory = take_signal_stack();
  if (memory == nullptr) return nullptr;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = kSignalStackSize;
  if (::sigaltstack(&stack, nullptr) != 0) {
    give_back_signal_stack(memory);
    return nullptr;
  }
  return memory;
}

}  // namespace

void install_crash_handler() {
  if (g_crash_handler_installed.exchange(true)) return;
  // The calling thread's alternate stack, kept for the whole process.
  static char first_stack[kSignalStackSize];
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t stack{};
    stack.ss_sp = first_stack;
    stack.ss_size = sizeof first_stack;
    (void)::sigaltstack(&stack, nullptr);
  }
  for (int sig : kFatalSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0) continue;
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

void* push_signal_stack() {
  return g_crash_handler_installed.load(std::memory_order_relaxed) ? make_signal_stack() : nullptr;
}

void pop_signal_stack(void* stack) {
  if (stack == nullptr) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  ::sigaltstack(&off, nullptr);
  give_back_signal_stack(stack);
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
