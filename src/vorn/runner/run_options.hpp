// The run options: what a run or listing was asked to do, as plain data.
//
// The command line and the environment fill them in (command_line.hpp);
// everything after that (selection, the run loop, the writers, the
// build-system protocol) only reads them, so this header knows nothing of
// how they were parsed.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vorn/runner/registration.hpp"

namespace vorn::runner {

using Duration = std::chrono::nanoseconds;

enum class IgnoredMode {
  Normal,   // ignored tests are reported as ignored, not run
  Include,  // ignored tests run like the others (--include-ignored)
  Only,     // only ignored tests are selected, and run (--ignored)
};

enum class ColorMode {
  Auto,    // colour on a terminal, and only while output is captured
  Always,  // colour whatever standard output is
  Never,   // plain text
};

enum class ReportFormat {
  Pretty,  // one line per test
  Terse,   // one character per test
  Json,    // one JSON object per event, one per line
  Junit,   // one JUnit XML document when the run ends
};

// Two limits for one kind of test: a time at or above `warn` is slow, one at
// or above `critical` too slow.
struct TimeLimits {
  Duration warn;
  Duration critical;
};

// The limits of `Unknown` tests, which no option changes.
inline constexpr TimeLimits kUnknownKindLimits{std::chrono::seconds(60),
                                               std::chrono::seconds(120)};

// Whether execution times are shown (and enforced), with the limits per kind.
struct TimeOptions {
  bool enforce = false;
  TimeLimits unit{std::chrono::milliseconds(50), std::chrono::milliseconds(100)};
  TimeLimits integration{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};
  TimeLimits documentation{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};

  // The limits for a test of `kind` (fixed limits for `Unknown`).
  TimeLimits limits_for(TestKind kind) const {
    switch (kind) {
      case TestKind::Unit: return unit;
      case TestKind::Integration: return integration;
      case TestKind::Documentation: return documentation;
      case TestKind::Unknown: break;
    }
    return kUnknownKindLimits;
  }
};

// One shard of a run: `index` of `total` (total > 1, index < total).
struct Shard {
  std::uint64_t index = 0;
  std::uint64_t total = 1;

  // Whether the `position`-th selected test (0-based) runs on this shard.
  bool owns(std::uint64_t position) const { return position % total == index; }
};

// The run configuration; read-only once built.
struct RunOptions {
  bool list = false;
  std::vector<std::string> filters;
  bool exact = false;
  std::vector<std::string> skip;
  IgnoredMode ignored_mode = IgnoredMode::Normal;
  bool include_tests = true;
  bool run_benchmarks = false;
  std::optional<std::string> logfile;
  bool no_capture = false;
  ColorMode color = ColorMode::Auto;
  ReportFormat format = ReportFormat::Pretty;
  bool show_output = false;
  bool shuffle = false;
  std::optional<std::uint64_t> shuffle_seed;
  // Tests in flight at once. The command line leaves it absent when
  // --test-threads is not given; `run_with_args` fills in the default before
  // a run starts, so that the run loop and the writers see one number.
  // Absent at the run loop, tests run one at a time.
  std::optional<std::uint64_t> test_threads;
  std::optional<TimeOptions> time_options;
  // The hard time limit of every test in whole seconds (VORN_TEST_TIMEOUT,
  // read by `run_with_args` for a run only); a test's own `vorn::timeout`
  // comes first. Absent: no limit.
  std::optional<std::uint64_t> test_timeout;
  bool fail_fast = false;
  bool force_run_in_process = false;
  bool exclude_expect_failure = false;
  // A JSON listing's "discovered" lines end with the test's kind.
  bool listing_shows_kind = false;
  // ... and, for a test marked serial, what it must not overlap.
  bool listing_shows_serial = false;
  // Set from the environment by `run_with_args`, never by the command line:
  // the shard of the selected tests to run, and the file that also gets the
  // run's JUnit document.
  std::optional<Shard> shard;
  std::optional<std::string> xml_output_file;
  // Set by `run_with_args`: the JUnit class name of root-level unit tests,
  // declared or derived from the program path (suite_name.hpp).
  std::string suite_name;
};

}  // namespace vorn::runner
