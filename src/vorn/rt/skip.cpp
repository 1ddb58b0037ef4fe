// Skipping a test at run time.
#include "vorn/rt/skip.hpp"

#include "vorn/rt/check_record.hpp"
#include "vorn/rt/failure.hpp"
#include "vorn/rt/skipped.hpp"
#include "vorn/rt/thread.hpp"

namespace vorn {

void skip(rt::TextRef reason, vorn::detail::SourceSite where) {
  const rt::CheckRecordPtr& record = rt::check_record();
  if (!record || record->body_thread() != rt::current_thread_id()) {
    // Unwinding from here would end this thread, or the process, instead of
    // the test. On a thread the test started, the mistake also fails the
    // test, even when the thread swallows the failure (raising records it).
    std::string message = "VORN_SKIP outside the thread that runs a test's body";
    if (!reason.empty()) {
      message += ": ";
      message.append(reason.data, reason.size);
    }
    rt::raise_failure(message, where);
  }
  throw rt::Skip(std::string(reason.data, reason.size));
}

}  // namespace vorn
