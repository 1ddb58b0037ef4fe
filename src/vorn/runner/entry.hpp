// The runner's entry: from the process arguments and the test table to the
// usage text, a listing or a run, and the exit status.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "vorn/runner/registration.hpp"

namespace vorn::runner {

// The runner's static entry: collects the process arguments (an argument that
// is not valid UTF-8 fails the main thread), copies the table and calls
// `run_with_args`. Returns only when the process should exit with status 0.
void run_static(std::span<const TestEntry* const> tests);

// The same for every registered test (`registered_entries`), the list made
// once, straight into the run's own.
void run_registered();

// Parses, then prints the usage text, lists or runs. Returns only when the
// process should exit with status 0; otherwise ends it with status 101.
void run_with_args(const std::vector<std::string>& args, std::vector<TestEntry> tests);

}  // namespace vorn::runner
