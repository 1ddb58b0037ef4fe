// A front-end's hooks into the runner's top-level flow.
//
// A library that runs tests written for another framework on this runner
// (the GoogleTest compatibility library, src/compat/gtest) takes part in a
// run or listing through these hooks: it documents its own options in the
// usage text, adjusts the run options once the command line, the environment
// and the build-system protocol have filled them in, and hears when a run
// starts and when it has ended. An executable that installs no extension
// behaves exactly as if the hooks did not exist.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vorn/runner/registration.hpp"
#include "vorn/runner/run_options.hpp"

namespace vorn::runner {

struct RunnerExtension {
  // Appended to the usage text of --help (after a line break), unless empty.
  std::string_view usage;
  // Called on the main thread for a run or a listing, after the build-system
  // protocol was read and before anything is created or printed. An error
  // text refuses the run: "error: {text}", status 101. May be null.
  std::optional<std::string> (*adjust_options)(RunOptions& options) = nullptr;
  // Called on the main thread when a run (not a listing) is about to start
  // its first test, with the options and every entry of the run (before
  // selection). May be null.
  void (*run_starting)(const RunOptions& options, std::span<const TestEntry> tests) = nullptr;
  // Called on the main thread once the run loop has returned and its report
  // was written, before the exit status is settled; `passed` when the run
  // will end with status 0 (after any other run the process ends, unless
  // `returns_failed_run`). May be null.
  void (*run_finished)(bool passed) = nullptr;
  // Whether a run whose tests failed returns to the caller, as GoogleTest's
  // RUN_ALL_TESTS does, so that the program's own clean-up after it runs.
  // The process then ends with status 101 whoever ends it and with whatever
  // status. Without it (or after an error of the run itself) the process
  // ends at once.
  bool returns_failed_run = false;
};

// Installs `extension` (which must outlive every run; null removes it).
void install_runner_extension(const RunnerExtension* extension);
// The extension in force, or null.
const RunnerExtension* runner_extension();

}  // namespace vorn::runner
