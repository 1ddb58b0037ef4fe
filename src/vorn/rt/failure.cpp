// Raising, reporting and catching failures.
#include "vorn/rt/failure.hpp"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include <cxxabi.h>

#include "vorn/rt/check_record.hpp"
#include "vorn/rt/context.hpp"
#include "vorn/rt/crash.hpp"
#include "vorn/rt/current_thread.hpp"
#include "vorn/rt/forced_unwind.hpp"
#include "vorn/rt/print.hpp"
#include "vorn/rt/process.hpp"
#include "vorn/rt/section_tree.hpp"
#include "vorn/rt/symbols.hpp"

namespace vorn::rt {
namespace {

std::atomic<ReportHook> g_report_hook{&default_report};

// Cleared by the first report made while backtraces are off.
std::atomic<bool> g_first_failure{true};

// The location of the last failure raised on this thread, for the report of
// a raised failure that then could not unwind.
thread_local vorn::detail::SourceSite t_last_raise;
thread_local bool t_has_last_raise = false;

// `VORN_BACKTRACE` is read once, before `main`, never while tests run: a test
// may change the environment while another one fails, and the C library's
// environment is not safe to read then (setenv may move the array of
// variables, even unmap it, under a reader).
enum BacktraceSetting : int { kUnread, kBacktracesOff, kBacktracesOn };
std::atomic<int> g_backtraces{kUnread};

bool backtraces_on() {
  int setting = g_backtraces.load(std::memory_order_relaxed);
  if (setting == kUnread) {
    // Only a failure reported during static initialisation gets here, when
    // no test runs yet.
    // A value that is not UTF-8 counts as unset, as for every variable.
    const std::optional<std::string> v = env_var("VORN_BACKTRACE");
    setting = v && *v != "0" ? kBacktracesOn : kBacktracesOff;
    g_backtraces.store(setting, std::memory_order_relaxed);
  }
  return setting == kBacktracesOn;
}

[[maybe_unused]] const bool g_backtraces_read_at_start = backtraces_on();

void append_number(std::string& out, std::uint64_t v) { out += std::to_string(v); }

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
  detail::note_abort_reported();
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
    append_backtrace(text, 1);  // leaving out default_report
  } else if (g_first_failure.exchange(false, std::memory_order_relaxed)) {
    text += "note: run with `VORN_BACKTRACE=1` environment variable to display a backtrace\n";
  }
  if (report.can_unwind) {
    print_err_report(text);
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

std::string with_context(TextRef message, vorn::detail::SourceSite where) {
  std::string text(message.data, message.size);
  TextBuffer context;
  if (innermost_context() != nullptr) {
    try {
      append_context(context);
    } catch (const Failure&) {
      throw;  // raised by a printer, reported and recorded already
    } catch (...) {
      FailureReport report;
      report.message = text;
      report.file = where.file_name();
      report.line = where.line();
      report.column = where.column();
      report_failure(report);
      if (const CheckRecordPtr& record = check_record()) (void)record->add(text);
      throw;
    }
  }
  append_ended_sections(context, false);
  text.append(context.data(), context.size());
  return text;
}

void raise_failure(TextRef raised, vorn::detail::SourceSite where) {
  std::string message = with_context(raised, where);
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
    detail::note_abort_reported();
    std::abort();
  }
  report.message = message;
  report_failure(report);
  // Recorded on the running test at once, as a failed check is: a test whose
  // code catches the failure (a `catch (...)`, a std::future that is waited
  // for but never read) has failed all the same.
  if (const CheckRecordPtr& record = check_record()) (void)record->add(message);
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
    // A what() that gives null (a broken override) reads as an empty text,
    // and the report names the type alone.
    const char* what = e.what();
    if (what != nullptr) payload.text = what;
    message = foreign_message(current_exception_type(), what);
  } catch (...) {
    payload.is_text = false;
    payload.type_name = current_exception_type();
    message = foreign_message(payload.type_name, nullptr);
  }
  // The sections the exception left, as a failure raised there names them.
  TextBuffer sections;
  append_ended_sections(sections, true);
  message.append(sections.data(), sections.size());
  if (payload.is_text) payload.text.append(sections.data(), sections.size());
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
  } catch (vorn::rt::ForcedUnwind&) {
    throw;  // thread cancellation must finish unwinding
  } catch (...) {
    return current_payload(where);
  }
}

void fail_process(std::string message, vorn::detail::SourceSite where) {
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

}  // namespace vorn::rt
