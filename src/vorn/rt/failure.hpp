// Raising, reporting and catching failures.
//
// A failure is raised with a message and a source location. It is reported at
// once, through the replaceable report hook, into the failing thread's output
// (its capture buffer when it has one), and then unwinds as a `Failure`
// exception to the nearest boundary (`catch_failure`), which turns it, or any
// other exception, into a `Payload`.
//
// A failure that cannot unwind (an exception escaping a `noexcept` function, a
// throw during unwinding, `std::terminate`) is reported through the same hook
// with `can_unwind` false, and then the process aborts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/rt/macro_location.hpp"
#include "vorn/rt/raise.hpp"

namespace vorn::rt {

// The exception that carries a raised failure to its boundary. Deliberately
// not a `std::exception`, so that a body's `catch (const std::exception&)`
// cannot swallow it.
class Failure {
 public:
  explicit Failure(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// What the report hook is told about one failure.
struct FailureReport {
  std::string_view message;
  std::string_view file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  // False when the process will end right after the report.
  bool can_unwind = true;
};

// A report hook. It runs on the failing thread, at the moment of the failure.
using ReportHook = void (*)(const FailureReport&);

// The hook in force, and its replacement. `set_report_hook` returns the hook
// it replaced so that a wrapper can call it. Thread-safe.
ReportHook report_hook();
ReportHook set_report_hook(ReportHook hook);

// The default hook: writes, through the printing facility (so into the
// thread's capture buffer when it has one),
//   "\nthread '{name}' ({tid}) panicked at {file}:{line}:{column}:\n{message}\n"
// followed, for the first failure in the process and only while backtraces
// are off (`VORN_BACKTRACE` unset or "0" when the process started; a test
// that changes it does not change the setting), by the note line naming
// `VORN_BACKTRACE`; with backtraces on, by a best-effort backtrace instead.
void default_report(const FailureReport& report);

// Reports through the hook in force.
void report_failure(const FailureReport& report);

// The message of a failure raised at `where`: `message`, then a line for
// each VORN_CONTEXT and VORN_SECTION in force on this thread (context.hpp),
// and one for the sections of the running pass that have ended
// (section_tree.hpp). When a context's
// text cannot be written (its printer throws), the failure is reported
// without contexts and recorded on the running test before the exception
// goes on, so that code catching it does not pass a failed test.
std::string with_context(TextRef message, vorn::detail::SourceSite where);

// The payload of a failure caught at a boundary: text (a raised failure's
// message, a `std::exception`'s `what()`) or a value of some other type.
struct Payload {
  bool is_text = true;
  std::string text;       // the message, when `is_text`
  std::string type_name;  // demangled type of a thrown value, when not text
};

// Where a boundary reports a foreign exception (one not raised through
// `raise_failure`), since such an exception carries no location of its own.
struct BoundaryLocation {
  std::string_view file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

// To be called inside `catch (...)`: classifies the exception in flight. A
// foreign exception is reported at this point, naming its type (and its
// `what()` for a `std::exception`) at `where`, and the sections of the
// running pass it left; its payload's text carries those lines too.
Payload current_payload(const BoundaryLocation& where);

// Runs `fn(ctx)` inside a failure boundary: nothing when it returned, the
// payload when anything was thrown.
std::optional<Payload> catch_failure(void (*fn)(void*), void* ctx, const BoundaryLocation& where);

template <class F>
std::optional<Payload> catch_failure(F&& f, const BoundaryLocation& where) {
  return catch_failure([](void* p) { (*static_cast<std::remove_reference_t<F>*>(p))(); },
                       static_cast<void*>(&f), where);
}

// Ends the process as failed, for a failure of the current thread that
// nothing can catch (used on the main thread): the failure is reported (with
// `can_unwind` false, so never into a capture buffer that nobody will read),
// then the process exits with status 101.
[[noreturn]] void fail_process(std::string message,
                               vorn::detail::SourceSite where = vorn::detail::SourceSite::current());

// Installs the terminate handler that reports a failure which cannot unwind
// through the hook chain (with `can_unwind` false) before aborting.
void install_terminate_handler();

}  // namespace vorn::rt
