// What the registration macro records about a test, and the body adapter
// that turns a test function's termination value into a result.
#include <string>
#include <string_view>

#include "vorn/test_entry.hpp"

namespace runner::registration {
namespace {

// Looks for the full name, namespaces included, and returns the table's own entry, or null if
// there is none.
const vorn::TestEntry* find_entry(std::string_view name) {
  const vorn::RegisteredTests table = vorn::registered_tests();
  for (std::size_t i = 0; i < table.size; ++i) {
    if (table.data[i]->registration.name == name) return table.data[i];
  }
  return nullptr;
}

// A termination value of a user type.
struct ExitCode {
  int code;
  // The adapter reads the status through this method, so the 7 returned below turns up in its
  // failure message.
  int termination_status() const { return code; }
};

}  // namespace

// These probes fail by returning a status; they expect to.
VORN_TEST(returns_status_three, vorn::expect_failure("non-zero status code (3)")) { return 3; }
VORN_TEST(returns_exit_code_seven, vorn::expect_failure("(7)")) { return ExitCode{7}; }
VORN_TEST(returns_status_zero) { return 0; }
VORN_TEST(returns_nothing) {}

// Calling entry->test() directly gives the adapter's raw result. The expect_failure set on two of
// the probes plays no part in it, so a status of 3 shows as a plain failure here.
VORN_TEST(adapter_turns_termination_values_into_results) {
  struct Case {
    std::string_view name;
    const char* failure;  // null: success
  };
  const Case cases[] = {
      {"runner::registration::returns_status_three",
       "the test returned a termination value with a non-zero status code (3) which indicates a failure"},
      {"runner::registration::returns_exit_code_seven",
       "the test returned a termination value with a non-zero status code (7) which indicates a failure"},
      {"runner::registration::returns_status_zero", nullptr},
      {"runner::registration::returns_nothing", nullptr},
  };
  for (const Case& c : cases) {
    const vorn::TestEntry* entry = find_entry(c.name);
    // This has to come before the call below, since a misspelt name in the table would give a null
    // entry.
    VORN_ASSERT(entry != nullptr && entry->test != nullptr && !entry->is_benchmark());
    const vorn::TestResult result = entry->test();
    VORN_ASSERT_EQ(result.ok(), c.failure == nullptr);
    if (c.failure != nullptr) VORN_ASSERT_EQ(result.message(), std::string(c.failure));
  }
}

namespace {
namespace inner {

// The probe's name starts at column 11 of the line after this one.
constexpr std::uint32_t kProbeLine = __LINE__ + 1;
VORN_TEST(probe_in_nested_namespaces, vorn::ignore("only its registration is looked at")) {}

}  // namespace inner
}  // namespace

VORN_TEST(macro_fills_name_path_and_position_of_the_function_name) {
  // The unnamed namespaces around the probe leave no trace in its recorded name.
  const vorn::TestEntry* entry = find_entry("runner::registration::inner::probe_in_nested_namespaces");
  VORN_ASSERT(entry != nullptr);
  const vorn::TestRegistration& r = entry->registration;
  VORN_ASSERT_EQ(r.source_path, std::string_view("tests/unit/registration_test.cpp"));
  // kProbeLine is __LINE__ + 1, so nothing may be put between it and the probe, not even a
  // comment, and the probe has to stay on one line for end_line to match.
  VORN_ASSERT_EQ(r.start_line, inner::kProbeLine);
  VORN_ASSERT_EQ(r.end_line, inner::kProbeLine);
  // Columns count from 1: "VORN_TEST(" takes 10, so the name starts at 11. The end is one past its
  // last character, 11 + 26 = 37.
  VORN_ASSERT_EQ(r.start_col, 11u);
  VORN_ASSERT_EQ(r.end_col, 11u + std::string_view("probe_in_nested_namespaces").size());
  VORN_ASSERT(r.ignore);
  VORN_ASSERT(r.ignore_message.has_value());
  VORN_ASSERT_EQ(*r.ignore_message, std::string_view("only its registration is looked at"));
  VORN_ASSERT(r.expect_failure.mode == vorn::ExpectFailure::Mode::NotExpected);
  VORN_ASSERT(r.kind == vorn::TestKind::Unit);

  // The counterpart to the probe, which has no expect_failure: here both the mode and the text to
  // look for must be recorded.
  const vorn::TestEntry* three = find_entry("runner::registration::returns_status_three");
  VORN_ASSERT(three != nullptr);
  VORN_ASSERT(three->registration.expect_failure.mode == vorn::ExpectFailure::Mode::MessageContaining);
  VORN_ASSERT_EQ(three->registration.expect_failure.substring, std::string_view("non-zero status code (3)"));
}

}  // namespace runner::registration
