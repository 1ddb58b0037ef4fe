// The interface every report format implements, and the tallies it is
// handed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/rt/result.hpp"
#include "vorn/runner/file_writer.hpp"
#include "vorn/runner/outcome.hpp"
#include "vorn/runner/registration.hpp"
#include "vorn/runner/run_options.hpp"
#include "vorn/runner/shared_output.hpp"

namespace vorn::runner {

struct TallyEntry {
  TestRegistration registration;
  // Shared with any writer that keeps it too.
  SharedOutput captured_output;
  // For a failure with a message: "note: {message}", shown right after the
  // captured output as if it were part of it.
  std::string note{};
  // For an entry of `ignored_tests`: the reason reports show (see
  // `ignore_reason`).
  std::optional<std::string> ignore_reason{};
};

// The counters and lists of one run.
struct RunTally {
  std::uint64_t total = 0;
  std::uint64_t passed = 0;
  std::uint64_t failed = 0;
  std::uint64_t ignored = 0;
  std::uint64_t measured = 0;
  std::uint64_t filtered_out = 0;
  std::optional<Duration> exec_time;
  std::vector<TallyEntry> successes;  // kept only with `show_output`
  std::vector<TallyEntry> failures;
  std::vector<TallyEntry> ignored_tests;
  std::vector<TallyEntry> time_failures;
  bool show_output = false;
  std::optional<FileWriter> log_file;
};

// The counters of one listing.
struct DiscoveryTally {
  std::uint64_t tests = 0;
  std::uint64_t benchmarks = 0;
  std::uint64_t ignored = 0;
  std::optional<FileWriter> log_file;
};

// The interface of the report formats. The operations are listed in the order
// they are called; a writer serves one listing (the first three) or one run
// (the last five). After an error no further operation is called.
class ReportWriter {
 public:
  ReportWriter() = default;
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;
  virtual ~ReportWriter();

  // Listing: once, first.
  virtual rt::Result<void> discovery_started() = 0;
  // Listing: once per selected test; `kind_word` is "test" or "benchmark".
  virtual rt::Result<void> test_discovered(const TestRegistration& registration,
                                           std::string_view kind_word) = 0;
  // Listing: once, last.
  virtual rt::Result<void> discovery_finished(const DiscoveryTally& tally) = 0;
  // Run: once, first.
  virtual rt::Result<void> run_started(std::uint64_t test_count,
                                       std::optional<std::uint64_t> shuffle_seed) = 0;
  // Run: per test, when it starts.
  virtual rt::Result<void> test_started(const TestRegistration& registration) = 0;
  // Run: at most once per test that has run long (parallel runs only).
  virtual rt::Result<void> test_running_long(const TestRegistration& registration) = 0;
  // Run: per test, in finishing order. `tally` does not count this test yet.
  // A writer that needs `captured_output` later keeps a copy of the handle,
  // which shares the bytes with the tally.
  virtual rt::Result<void> test_finished(const TestRegistration& registration,
                                         const TestOutcome& outcome,
                                         std::optional<Duration> exec_time,
                                         const SharedOutput& captured_output,
                                         const RunTally& tally) = 0;
  // Whether `run_finished` reads the captured output of the tally's entries
  // (the console sections do); when no writer does, the tally keeps none.
  virtual bool reads_tally_output() const { return true; }
  // Run: once, last. True when no test failed.
  virtual rt::Result<bool> run_finished(const RunTally& tally) = 0;
};

}  // namespace vorn::runner
