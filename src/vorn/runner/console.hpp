// The console layer of runs and listings, the report-writer interface, the
// human-readable writers and the log file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/rt/result.hpp"
#include "vorn/rt/terminal.hpp"
#include "vorn/runner/outcome.hpp"
#include "vorn/runner/run_options.hpp"

namespace vorn::runner {

// Where a writer's text goes: standard output in the executable, a string in
// unit tests.
class OutputStream {
 public:
  virtual ~OutputStream();
  // Writes text; a line-buffered stream passes on whole lines at once.
  virtual rt::Result<void> write(std::string_view text) = 0;
  // Writes `text` to the destination in a single write call.
  virtual rt::Result<void> write_whole(std::string_view text) = 0;
  virtual rt::Result<void> flush() = 0;
};

// The process's standard output (rt::Stdout).
OutputStream& standard_output();

// An output stream that collects everything in a string.
class StringOutput final : public OutputStream {
 public:
  rt::Result<void> write(std::string_view text) override;
  rt::Result<void> write_whole(std::string_view text) override;
  rt::Result<void> flush() override;
  std::string text;
};

// The log file: created or truncated, write-only, mode 0666 before the umask.
class LogFile {
 public:
  static rt::Result<std::unique_ptr<LogFile>> open(const std::string& path);
  ~LogFile();
  rt::Result<void> write(std::string_view text);

 private:
  explicit LogFile(int fd) : fd_(fd) {}
  int fd_;
};

struct TallyEntry {
  TestRegistration registration;
  std::string captured_output;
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
  std::vector<TallyEntry> successes;
  std::vector<TallyEntry> failures;
  std::vector<TallyEntry> ignored_tests;
  std::vector<TallyEntry> time_failures;
  bool show_output = false;
  std::unique_ptr<LogFile> log_file;
};

// The counters of one listing.
struct DiscoveryTally {
  std::uint64_t tests = 0;
  std::uint64_t benchmarks = 0;
  std::uint64_t ignored = 0;
  std::unique_ptr<LogFile> log_file;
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
  // The writer may keep `captured_output` (it is not used afterwards).
  virtual rt::Result<void> test_finished(const TestRegistration& registration,
                                         const TestOutcome& outcome,
                                         std::optional<Duration> exec_time,
                                         const std::string& captured_output,
                                         const RunTally& tally) = 0;
  // Run: once, last. True when no test failed.
  virtual rt::Result<bool> run_finished(const RunTally& tally) = 0;
};

// Settings of the human-readable writers.
struct ConsoleSettings {
  const rt::Terminal* terminal = nullptr;  // a described terminal, or null
  bool use_colour = false;
  std::uint64_t name_width = 0;  // pads only names marked `pad_name`
  bool parallel = false;
  std::optional<TimeOptions> time_options;  // pretty only
};

std::unique_ptr<ReportWriter> make_pretty_writer(OutputStream& out, ConsoleSettings settings);
std::unique_ptr<ReportWriter> make_terse_writer(OutputStream& out, ConsoleSettings settings);

// "{median} ns/iter (+/- {spread})" and " = {rate} MB/s" when a rate is known.
std::string bench_text(const BenchmarkSamples& samples);
// A number of nanoseconds in groups: 1234567.891 as "1,234,567.89".
std::string grouped_nanoseconds(double ns);

// Runs the tests and reports them; the result is the verdict (true: no test
// failed) or the first I/O error.
rt::Result<bool> run_tests(const RunOptions& options, std::vector<TestEntry> tests);

// Lists the tests a run would select.
rt::Result<void> list_tests(const RunOptions& options, std::vector<TestEntry> tests);

}  // namespace vorn::runner
