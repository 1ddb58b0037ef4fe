// The record of a running test's failed checks.
//
// A non-fatal check that fails does not unwind: it reports its failure like
// an assertion and adds it to the record of the test it runs for, which the
// runner reads when the body has ended. The record is a per-thread setting
// like the capture target: the runner sets it on the thread that runs a
// body, and every thread started by a thread that has one starts with the
// same record (however it is started, and whether or not output is
// captured), so a check on a thread the test started counts for the test.
// Once the runner has read it, the record is closed: a thread the test left
// running that checks afterwards counts for no test, and its failure's
// report goes to the real standard error (the test's capture is closed too),
// so that it is seen rather than lost.
//
// The record also tells which thread runs the body, the only thread on which
// a test can skip itself (skip.hpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <sys/types.h>

namespace vorn::rt {

// Thread-safe.
class CheckRecord {
 public:
  // `body_thread` is the OS id of the thread that runs the test's body.
  explicit CheckRecord(pid_t body_thread) : body_thread_(body_thread) {}
  CheckRecord(const CheckRecord&) = delete;
  CheckRecord& operator=(const CheckRecord&) = delete;

  // Adds one failed check; the first one's message is kept. False, adding
  // nothing, once the record is closed.
  bool add(const std::string& message);
  // The first failed check's message, when any check failed, read for the
  // last time: later checks are not added.
  std::optional<std::string> close();
  std::uint64_t failures() const;
  // The first failed check's message, when any check failed.
  std::optional<std::string> first_message() const;
  pid_t body_thread() const { return body_thread_; }

  // While set, a check that fails on the body's thread raises its failure,
  // as an assertion does, rather than letting the body go on: a measured
  // benchmark runs its closure thousands of times, and a check failing there
  // would be reported each time while the measurement, void already, ran on
  // to its end.
  void set_raising(bool raising) { raising_.store(raising, std::memory_order_relaxed); }
  bool raising() const { return raising_.load(std::memory_order_relaxed); }

 private:
  const pid_t body_thread_;
  std::atomic<bool> raising_{false};
  mutable std::mutex mutex_;
  std::uint64_t failures_ = 0;
  std::string first_message_;
  bool closed_ = false;
};

using CheckRecordPtr = std::shared_ptr<CheckRecord>;

// The current thread's record (null outside a test).
const CheckRecordPtr& check_record();
// Replaces the current thread's record; returns the previous one.
CheckRecordPtr set_check_record(CheckRecordPtr record);

}  // namespace vorn::rt
