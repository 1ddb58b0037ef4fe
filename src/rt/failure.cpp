// Raising, reporting and catching failures.
#include "rt/failure.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "rt/print.hpp"
#include "rt/process.hpp"
#include "rt/thread.hpp"

namespace vorn::rt {
namespace {

std::atomic<ReportHook> g_report_hook{&default_report};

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
  report.message = message;
  report.file = where.file_name();
  report.line = where.line();
  report.column = where.column();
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

void fail_thread(std::string message, std::source_location where) {
  FailureReport report;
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
