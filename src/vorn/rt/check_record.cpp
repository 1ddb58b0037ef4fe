// The record of a running test's failed checks.
#include "vorn/rt/check_record.hpp"

namespace vorn::rt {
namespace {

thread_local CheckRecordPtr t_record;

}  // namespace

bool CheckRecord::add(const std::string& message) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  // The old count is tested, so the second and later failures raise the count but leave the
  // message alone.
  if (failures_++ == 0) first_message_ = message;
  return true;
}

std::optional<std::string> CheckRecord::close() {
  std::lock_guard lock(mutex_);
  // Set under the lock `add` takes, so a racing check is either in this result or refused.
  closed_ = true;
  if (failures_ == 0) return std::nullopt;
  return first_message_;
}

std::uint64_t CheckRecord::failures() const {
  std::lock_guard lock(mutex_);
  return failures_;
}

std::optional<std::string> CheckRecord::first_message() const {
  std::lock_guard lock(mutex_);
  if (failures_ == 0) return std::nullopt;
  return first_message_;
}

// The reference is to the thread's own slot, so a later `set_check_record` changes what it shows.
const CheckRecordPtr& check_record() { return t_record; }

CheckRecordPtr set_check_record(CheckRecordPtr record) {
  CheckRecordPtr previous = std::move(t_record);
  t_record = std::move(record);
  return previous;
}

}  // namespace vorn::rt
