// Assertions and checks that a value matches a matcher.
#include "vorn/rt/assert_that.hpp"

#include <string>

#include "vorn/rt/assert_message.hpp"
#include "vorn/rt/check.hpp"
#include "vorn/rt/failure.hpp"
#include "vorn/rt/forced_unwind.hpp"

namespace vorn::detail {

namespace {

void add_line(std::string& text, const char* label, const std::string& value) {
  if (value.empty()) return;
  text += '\n';
  text += label;
  text += value;
}

}  // namespace

void fail_match(bool fatal, const char* value_text, const char* matcher_text, WriteMatchReport write,
                const void* context, rt::TextRef message, vorn::detail::SourceSite where) {
  std::string text = fatal ? "assertion failed: " : "check failed: ";
  text += value_text;
  text += " matches ";
  text += matcher_text;
  if (!message.empty()) {
    text += ": ";
    text += rt::view(message);
  }
  MatchReport report;
  try {
    write(context, report);
  } catch (rt::ForcedUnwind&) {
    throw;  // thread cancellation must finish unwinding
  } catch (const rt::Failure&) {
    throw;  // raised by a printer or a matcher: reported and recorded already
  } catch (...) {
    report = {};
  }
  add_line(text, "    value: ", report.value);
  add_line(text, " expected: ", report.expected);
  add_line(text, "      but: ", report.why);
  if (fatal) rt::raise_failure(text, where);
  fail_check(text, where);
}

}  // namespace vorn::detail
