// Non-fatal checks: reported like assertions, recorded on the running test.
#include "vorn/rt/check.hpp"

#include <string>

#include "vorn/rt/assert_message.hpp"
#include "vorn/rt/check_record.hpp"
#include "vorn/rt/current_thread.hpp"
#include "vorn/rt/failure.hpp"

namespace vorn::detail {

void fail_check(rt::TextRef failed, vorn::detail::SourceSite where) {
  const rt::CheckRecordPtr& record = rt::check_record();
  if (!record || (record->raising() && record->body_thread() == rt::current_thread_id()))
    rt::raise_failure(failed, where);
  const std::string message = rt::with_context(failed, where);
  rt::FailureReport report;
  report.message = message;
  report.file = where.file_name();
  report.line = where.line();
  report.column = where.column();
  // A check after its test's end (on a thread the test left running) counts
  // for no test; its report still reaches standard error.
  (void)record->add(message);
  rt::report_failure(report);
}

void fail_check_relation(const char* op, rt::TextRef left, rt::TextRef right, rt::TextRef message,
                         vorn::detail::SourceSite where) {
  fail_check(rt::relation_message("check", op, left, right, message), where);
}

void fail_check_condition(const char* condition, rt::TextRef message, vorn::detail::SourceSite where) {
  fail_check(rt::condition_message("check", condition, message), where);
}

void fail_check_condition_values(const char* condition, rt::TextRef left, rt::TextRef right,
                                 rt::TextRef message, vorn::detail::SourceSite where) {
  fail_check(rt::condition_values_message("check", condition, left, right, message), where);
}

}  // namespace vorn::detail
