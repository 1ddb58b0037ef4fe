// The process-wide state of mocks: the one mutex that guards every mock
// function's expectations, which object each function belongs to (for
// testing::Mock and for the mocks never destroyed, reported when the
// program ends), how each object takes uninteresting calls, and the way
// mock failures and warnings reach the running test.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "gmock/gmock.h"
#include "vorn/rt/print.hpp"

namespace testing {
namespace internal {
namespace {

struct ObjectRecord {
  std::vector<UntypedFunctionMocker*> mockers;  // in the order they took an expectation
  const char* file = "";                        // the first EXPECT_CALL or ON_CALL on it
  int line = 0;
  std::string test;  // the GoogleTest name of the test that made it, if any
  std::uint64_t order = 0;
  bool leak_allowed = false;
};

// Both under MockMutex(); never destroyed, so that mocks outliving every
// other static object still find them.
std::unordered_map<const void*, ObjectRecord>& objects() {
  static auto* map = new std::unordered_map<const void*, ObjectRecord>();
  return *map;
}
std::unordered_map<const void*, CallReaction>& reactions() {
  static auto* map = new std::unordered_map<const void*, CallReaction>();
  return *map;
}
std::uint64_t g_next_order = 0;

std::string current_test_name() {
  const TestInfo* info = UnitTest::GetInstance()->current_test_info();
  if (info == nullptr) return {};
  return std::string(info->test_suite_name()) + "." + info->name();
}

// At the program's end: every mock object whose expectations were never
// verified because it was never destroyed, and then the end of the process
// as a failing one.
void report_leaks() {
  std::vector<std::pair<const void*, ObjectRecord>> leaked;
  {
    const std::lock_guard<std::mutex> lock(MockMutex());
    for (const auto& [object, record] : objects())
      if (!record.mockers.empty() && !record.leak_allowed) leaked.emplace_back(object, record);
  }
  if (leaked.empty()) return;
  std::sort(leaked.begin(), leaked.end(),
            [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
  std::ostringstream out;
  out << "\n";
  for (const auto& [object, record] : leaked) {
    out << record.file << ":" << record.line << ": ERROR: this mock object";
    if (!record.test.empty()) out << " (used in test " << record.test << ")";
    out << " should be deleted but never is. Its address is @" << object << ".\n";
  }
  out << "ERROR: " << leaked.size() << " leaked mock " << (leaked.size() == 1 ? "object" : "objects")
      << " found at program exit. Expectations on a mock object are verified when the object is "
         "destructed. Leaking a mock means that its expectations aren't verified, which is usually a "
         "test bug. If you really intend to leak a mock, you can suppress this error using "
         "testing::Mock::AllowLeak(mock_object), or you may use a fake or stub instead of a mock.\n";
  std::cout.flush();
  std::fflush(nullptr);
  vorn::rt::print_err(out.str());
  ::_exit(101);
}

}  // namespace

std::mutex& MockMutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}

void RegisterMocker(const void* owner, UntypedFunctionMocker* mocker, const char* file, int line) {
  static const bool leak_check = [] {
    std::atexit(&report_leaks);
    return true;
  }();
  (void)leak_check;
  ObjectRecord& record = objects()[owner];
  if (record.mockers.empty()) {
    record.file = file;
    record.line = line;
    record.test = current_test_name();
    record.order = g_next_order++;
  }
  if (std::find(record.mockers.begin(), record.mockers.end(), mocker) == record.mockers.end())
    record.mockers.push_back(mocker);
}

void UnregisterMocker(const void* owner, UntypedFunctionMocker* mocker) {
  const auto it = objects().find(owner);
  if (it == objects().end()) return;
  std::vector<UntypedFunctionMocker*>& mockers = it->second.mockers;
  mockers.erase(std::remove(mockers.begin(), mockers.end(), mocker), mockers.end());
  if (mockers.empty()) objects().erase(it);
}

CallReaction ReactionFor(const void* owner) {
  const auto it = reactions().find(owner);
  return it == reactions().end() ? CallReaction::Warn : it->second;
}

void SetReaction(const void* owner, CallReaction reaction) {
  const std::lock_guard<std::mutex> lock(MockMutex());
  reactions()[owner] = reaction;
}

void ClearReaction(const void* owner) {
  const std::lock_guard<std::mutex> lock(MockMutex());
  reactions().erase(owner);
}

void ReportMockFailure(const char* file, int line, const std::string& text, bool in_destructor) {
  if (!in_destructor) {
    AssertHelper(Severity::nonfatal, file, line, text) = Message();
    return;
  }
  // A mock destroyed outside every test, or while its test unwinds: the
  // failure is reported, and nothing may leave the destructor.
  try {
    AssertHelper(Severity::nonfatal, file, line, text) = Message();
  } catch (...) {
  }
}

void ReportMockFailures(const std::vector<PendingFailure>& failures, bool in_destructor) {
  for (const PendingFailure& f : failures) ReportMockFailure(f.file, f.line, f.text, in_destructor);
}

void ReportMockWarning(const std::string& text) { vorn::rt::print_out("\nGMOCK WARNING:\n" + text + "\n"); }

namespace {

bool verify(void* mock_object, bool clear_defaults) {
  std::vector<PendingFailure> failures;
  {
    const std::lock_guard<std::mutex> lock(MockMutex());
    const auto it = objects().find(mock_object);
    if (it != objects().end())
      for (UntypedFunctionMocker* mocker : it->second.mockers) {
        mocker->VerifyAndClearExpectationsLocked(failures);
        if (clear_defaults) mocker->ClearDefaultActionsLocked();
      }
  }
  ReportMockFailures(failures, false);
  return failures.empty();
}

}  // namespace
}  // namespace internal

bool Mock::VerifyAndClearExpectations(void* mock_object) { return internal::verify(mock_object, false); }

bool Mock::VerifyAndClear(void* mock_object) { return internal::verify(mock_object, true); }

void Mock::AllowLeak(const void* mock_object) {
  const std::lock_guard<std::mutex> lock(internal::MockMutex());
  internal::objects()[mock_object].leak_allowed = true;
}

}  // namespace testing
