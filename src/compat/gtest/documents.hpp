// GoogleTest's own documents, as CI tools and editors read them: the
// listing --gtest_list_tests writes with --gtest_output (XML or JSON), and
// the run's JSON document (--gtest_output=json). A run's XML file is the
// runner's JUnit document, written by the runner.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "flags.hpp"
#include "registry.hpp"

namespace testing::internal {

// The run as a whole: when it started, how long it took, and what
// RecordProperty recorded outside every test and suite (in an environment).
struct RunRecord {
  std::int64_t start_ms = 0;
  std::int64_t elapsed_ms = 0;
  Properties properties;
  // Failures outside every test ("file:line\ntext"), an environment's
  // TearDown's say.
  std::vector<std::string> failures;
};
const RunRecord& run_record();  // running.cpp

// Every suite in registration order with the tests `filter` selects (none:
// all), as GoogleTest lists them with --gtest_list_tests.
std::string listing_document(OutputFormat format, const TestTable& table,
                             const std::optional<std::string>& filter);

// The tests the run selected, with their outcomes.
std::string json_run_document(const TestTable& table, const RunRecord& run);

}  // namespace testing::internal
