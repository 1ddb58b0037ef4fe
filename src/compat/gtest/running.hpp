// Running one GoogleTest-style test as a vorn test, and the run-wide pieces
// around it: suite set-up and tear-down, global environments, the tests that
// skipped themselves.
#pragma once

#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vorn/runner/registration.hpp"
#include "vorn/runner/run_options.hpp"

namespace testing::internal {

// What `e.what()` says, for a failure text: empty when it gives null (a
// broken override), which must not take the run down.
std::string description_of(const std::exception& e);

// The body every GoogleTest-style test is registered with: finds the test by
// the name the runner runs, then makes its fixture, runs SetUp, the body and
// TearDown, and destroys the fixture.
vorn::TestResult run_current_test();

// A death test about to run in the test running on this thread (or one it
// started): the test's runner name, the number of death tests it ran
// before this one, and so this one's number. Nothing outside a test.
struct DeathTestPlace {
  std::string test;
  unsigned index = 0;
};
std::optional<DeathTestPlace> next_death_test();

// Before a run's first test: counts the tests each suite will run (so that
// its tear-down follows its last one), then sets up the global environments
// unless an earlier run of --gtest_repeat did.
void start_run(const vorn::runner::RunOptions& options, std::span<const vorn::TestEntry> tests);
// After the run: tears down every suite still set up, then, after the `last`
// run of the process, the environments (in reverse order); returns the full
// names of the tests that skipped themselves, in the order they ended.
std::vector<std::string> finish_run(bool last);

}  // namespace testing::internal
