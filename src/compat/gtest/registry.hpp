// The GoogleTest-style tests of the executable, in registration order, with
// their suites, their GoogleTest names and the vorn names they run under.
//
// The name rule: a GoogleTest full name "Suite.Name" runs as the vorn test
// "Suite::Name"; every "/" and "." of the full name becomes "::", so
// "Prefix/Suite.Name/3" is "Prefix::Suite::Name::3" and "Suite/0.Name" is
// "Suite::0::Name".
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gtest/gtest.h"

namespace testing::internal {

struct SuiteRecord;

using Properties = std::vector<std::pair<std::string, std::string>>;

// What one run made of a test, for GoogleTest's JSON document: reset when
// the run starts, written on the test's thread as it ends, read once the run
// is over.
struct TestOutcome {
  bool reportable = false;  // selected by the run's filters and shard, disabled or not
  bool ran = false;
  bool skipped = false;
  bool failed = false;
  std::int64_t start_ms = 0;  // since the epoch
  std::int64_t duration_ms = 0;
  std::vector<std::string> failures;  // "file:line\ntext", in order
  Properties properties;              // RecordProperty in the test
};

struct TestRecord {
  TestDescriptor descriptor;
  std::string full_name;  // "Suite.Name", what --gtest_filter matches
  std::string vorn_name;  // "Suite::Name"
  TestInfo* info = nullptr;
  SuiteRecord* suite = nullptr;
  bool disabled = false;  // suite or name starts with DISABLED_
  TestOutcome outcome;
};

// A suite's SetUpTestSuite runs once, before its first test, and its
// TearDownTestSuite once its last test of the run has finished.
struct SuiteRecord {
  std::string name;
  SuiteHook set_up = nullptr;
  SuiteHook tear_down = nullptr;
  std::vector<TestRecord*> tests;  // registration order

  // The state of one run, under `mutex`.
  std::mutex mutex;
  bool set_up_done = false;
  bool torn_down = false;
  std::string set_up_failure;  // the test whose thread ran a failing set-up
  bool set_up_skipped = false;  // GTEST_SKIP in the set-up skips every test
  std::string skip_reason;
  std::size_t remaining = 0;   // tests of this run not finished yet
  std::size_t to_run = 0;      // tests of this run
  std::size_t failed = 0;      // tests of this run that failed so far
  Properties properties;       // RecordProperty in SetUpTestSuite or TearDownTestSuite
};

struct TestTable {
  std::deque<TestRecord> tests;
  std::deque<SuiteRecord> suites;  // in order of their first test
  std::unordered_map<std::string_view, TestRecord*> by_vorn_name;
};

// Every test, the deferred registrations (value-parameterised tests) made on
// the first call. Main thread only for that first call.
TestTable& test_table();

std::string vorn_name_of(std::string_view full_name);

}  // namespace testing::internal
