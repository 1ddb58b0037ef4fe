// The console layer of runs and listings: the human-readable writers, the
// log file, and the flows that choose a writer and feed it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorn/rt/result.hpp"
#include "vorn/rt/terminal.hpp"
#include "vorn/runner/file_writer.hpp"
#include "vorn/runner/outcome.hpp"
#include "vorn/runner/output_stream.hpp"
#include "vorn/runner/report_writer.hpp"
#include "vorn/runner/run_options.hpp"

namespace vorn::runner {

// The log file (--logfile): created or truncated. The error names the file.
rt::Result<FileWriter> open_log_file(const std::string& path);

// Settings of the human-readable writers.
//
// Colour is decided here and nowhere else: it is shown when it is wished for
// (`use_colour`, from --color by `colour_wished`) and the terminal is
// described (`terminal`); a listing never wishes for it.
struct ConsoleSettings {
  const rt::Terminal* terminal = nullptr;  // a described terminal, or null
  bool use_colour = false;
  std::uint64_t name_width = 0;  // pads only names marked `pad_name`
  bool parallel = false;
  std::optional<TimeOptions> time_options;  // pretty only

  // Whether a run's --color asks for colour: `Always`; `Auto` when standard
  // output is a terminal and output is captured; never `Never`.
  static bool colour_wished(ColorMode mode, bool no_capture);

  // The terminal whose colour strings are written, or null for plain text.
  const rt::Terminal* colour_terminal() const { return use_colour ? terminal : nullptr; }
};

std::unique_ptr<ReportWriter> make_pretty_writer(OutputStream& out, ConsoleSettings settings);
std::unique_ptr<ReportWriter> make_terse_writer(OutputStream& out, ConsoleSettings settings);

// "{median} ns/iter (+/- {spread})" and " = {rate} MB/s" when a rate is known.
std::string bench_text(const BenchmarkSamples& samples);
// A number of nanoseconds in groups: 1234567.891 as "1,234,567.89".
std::string grouped_nanoseconds(double ns);

// Runs the tests and reports them; the result is the verdict (true: no test
// failed) or the first I/O error. `left_out`: as for `execute_run`;
// `benchmark_name_width`: the longest name of a benchmark among those left
// out, which the measured benchmarks' names are padded to as well.
rt::Result<bool> run_tests(const RunOptions& options, std::vector<TestEntry> tests,
                           std::size_t left_out = 0, std::size_t benchmark_name_width = 0);

// Lists the tests a run would select, of those that `each_test` hands, one
// at a time and in order, to the function it is given, until that function
// returns false (after an error): a listing keeps no list of the tests.
using TestVisitor = std::function<bool(const TestEntry&)>;
rt::Result<void> list_tests(const RunOptions& options,
                            const std::function<void(const TestVisitor&)>& each_test);

}  // namespace vorn::runner
