// The console layer of a run: the writer, the tally, the log file, and the
// event sink between the run loop and the writer.
#include "vorn/runner/console.hpp"

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <type_traits>
#include <utility>
#include <variant>

#include "vorn/runner/execution.hpp"
#include "vorn/runner/json.hpp"
#include "vorn/runner/junit.hpp"
#include "vorn/runner/build_protocol.hpp"
#include "vorn/runner/fanout_writer.hpp"
#include "vorn/runner/report_text.hpp"

namespace vorn::runner {

// ---- Colour ------------------------------------------------------------------

bool ConsoleSettings::colour_wished(ColorMode mode, bool no_capture) {
  // Only Auto leaves the switch; the other two modes answer without looking at the terminal or at
  // capture.
  switch (mode) {
    case ColorMode::Always: return true;
    case ColorMode::Never: return false;
    case ColorMode::Auto: break;
  }
  return !no_capture && rt::stdout_is_terminal();
}

// ---- The log file ----------------------------------------------------------

rt::Result<FileWriter> open_log_file(const std::string& path) {
  rt::Result<FileWriter> file = FileWriter::open(path, O_CREAT | O_TRUNC);
  if (!file.ok()) {
    // Works on a copy of the error and rewrites only its message, so whatever else the error
    // carries reaches the caller unchanged.
    rt::Error error = file.error();
    error.message = "cannot open log file `" + path + "`: " + error.message;
    return error;
  }
  return file;
}

// ---- Numbers of the bench text ---------------------------------------------

std::string grouped_nanoseconds(double ns) {
  // Peels off the groups from the billions down. For 1234567.891 the first power is skipped, 1e6
  // gives "1,", 1e3 gives "234,", and the remaining 567.891 is written with two decimals.
  std::string out;
  bool grouped = false;
  char buffer[64];
  for (double power : {1e9, 1e6, 1e3}) {
    // Once a group is written, each later one must follow even when it is zero: 1000000 needs
    // "000," after its "1,".
    if (grouped || ns / power >= 1) {
      const auto part = static_cast<unsigned long long>(ns / power);
      // Groups after the first keep their leading zeros, so 1002003 has "002," in the middle and
      // not "2,".
      std::snprintf(buffer, sizeof buffer, grouped ? "%03llu," : "%llu,", part);
      out += buffer;
      grouped = true;
    }
    // Also runs for a skipped group, where it changes nothing because the value is already below
    // that power.
    ns = std::fmod(ns, power);
  }
  // The 6 is the length of a full last group such as "567.89"; a number below 1000 has no group
  // before it and asks for no width.
  out += fixed_decimals(ns, 2, grouped ? 6 : 0);
  return out;
}

std::string bench_text(const BenchmarkSamples& samples) {
  const std::string median = grouped_nanoseconds(samples.median_ns);
  std::string text;
  // Right-aligns the median in 14 columns: "1,234,567.89" has 12 characters and gets two spaces.
  // The size test also keeps the unsigned subtraction from wrapping for longer numbers.
  if (median.size() < 14) text.append(14 - median.size(), ' ');
  text += median;
  text += " ns/iter (+/- ";
  // The spread is the full distance between the slowest and the fastest sample, not a deviation
  // from the median.
  text += grouped_nanoseconds(samples.max_ns - samples.min_ns);
  text += ")";
  if (samples.mb_per_s != 0) text += " = " + std::to_string(samples.mb_per_s) + " MB/s";
  return text;
}

// ---- The console layer -----------------------------------------------------

namespace {

std::string three_decimals(Duration d) {
  return fixed_decimals(std::chrono::duration<double>(d).count(), 3);
}

// "{verdict} {name}[ <{seconds}s>]\n".
std::string run_record(const FinishedTest& test) {
  const TestRegistration& r = test.registration;
  std::string record;
  // The branches are chosen at compile time, and the last one takes whatever is not named before
  // it. An outcome added to the variant would be logged as a time-limit failure unless it gets its
  // own branch; the same holds for `update_tally`.
  std::visit(
      [&](const auto& o) {
        using O = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<O, outcome::Passed>)
          record = "ok";
        else if constexpr (std::is_same_v<O, outcome::Failed>)
          record = "failed";
        else if constexpr (std::is_same_v<O, outcome::FailedWithMessage>) {
          record = "failed: " + o.message;
        } else if constexpr (std::is_same_v<O, outcome::Ignored>) {
          const std::optional<std::string_view> reason = ignore_reason(r, o);
          record = reason ? "ignored: " + std::string(*reason) : "ignored";
        } else if constexpr (std::is_same_v<O, outcome::Measured>) {
          record = bench_text(o.samples);
        } else {
          record = "failed (time limit exceeded)";
        }
      },
      test.outcome);
  record += " ";
  record += r.name;
  if (test.exec_time) record += " <" + three_decimals(*test.exec_time) + "s>";
  record += "\n";
  return record;
}

// Counts a finished test and keeps its entry in the list of its outcome, with
// its output when the writer reads it there (`keep_output`).
void update_tally(RunTally& tally, const FinishedTest& test, SharedOutput output,
                  bool keep_output) {
  // Must come before the entry takes the output over: the tally's lists live until the run ends,
  // and would otherwise hold on to text the writer never reads there.
  if (!keep_output) output.release();
  // Built before the outcome is looked at. For a measured test, or a passing one without
  // show_output, it is dropped again on return and only the count remains.
  TallyEntry entry{test.registration, std::move(output)};
  std::visit(
      [&](const auto& o) {
        using O = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<O, outcome::Passed>) {
          ++tally.passed;
          // Passing tests are listed (with their output) only with
          // show_output; without it the list would only cost memory, one
          // entry per passing test until the run ends.
          if (tally.show_output) tally.successes.push_back(std::move(entry));
        } else if constexpr (std::is_same_v<O, outcome::Failed>) {
          ++tally.failed;
          tally.failures.push_back(std::move(entry));
        } else if constexpr (std::is_same_v<O, outcome::FailedWithMessage>) {
          ++tally.failed;
          entry.note = "note: " + o.message;
          tally.failures.push_back(std::move(entry));
        } else if constexpr (std::is_same_v<O, outcome::Ignored>) {
          ++tally.ignored;
          if (const std::optional<std::string_view> reason = ignore_reason(entry.registration, o))
            entry.ignore_reason.emplace(*reason);
          tally.ignored_tests.push_back(std::move(entry));
        } else if constexpr (std::is_same_v<O, outcome::Measured>) {
          ++tally.measured;
        } else {
          // `failed` counts these together with the entries of `failures`, so it equals the sizes
          // of both lists added up.
          ++tally.failed;
          tally.time_failures.push_back(std::move(entry));
        }
      },
      test.outcome);
}

// Hands each event to the writer and keeps the tally.
rt::Result<void> handle_event(ReportWriter& writer, RunTally& tally, RunEvent&& event) {
  if (auto* e = std::get_if<event::TestsFilteredOut>(&event)) {
    // The writer is not told of this count now; it can read it from the tally.
    tally.filtered_out = e->count;
    return {};
  }
  if (auto* e = std::get_if<event::TestsSelected>(&event)) {
    tally.total = e->count;
    return writer.run_started(e->count, e->shuffle_seed);
  }
  if (auto* e = std::get_if<event::TestStarted>(&event))
    return writer.test_started(e->registration);
  if (auto* e = std::get_if<event::TestRunningLong>(&event)) {
    return writer.test_running_long(e->registration);
  }
  // The one event left at this point; std::get throws if another kind is added to the variant
  // without a branch above.
  FinishedTest& test = std::get<event::TestFinished>(event).test;
  // The log record goes first, so a test whose record cannot be written is neither reported nor
  // counted.
  if (tally.log_file) VORN_TRY(tally.log_file->write(run_record(test)));
  // One copy of the output, whoever keeps it: the writer, the tally or both.
  SharedOutput output(std::move(test.captured_output));
  // The writer sees the tally as it was before this test, since the counts change only afterwards.
  // Code moved across this call would shift the numbers it reads by one.
  VORN_TRY(writer.test_finished(test.registration, test.outcome, test.exec_time, output, tally));
  update_tally(tally, test, std::move(output), writer.reads_tally_output());
  return {};
}

// The writer of a run's `format`.
std::unique_ptr<ReportWriter> make_report_writer(ReportFormat format, OutputStream& out,
                                                 ConsoleSettings settings,
                                                 const std::string& suite_name) {
  switch (format) {
    case ReportFormat::Pretty: return make_pretty_writer(out, std::move(settings));
    case ReportFormat::Terse: return make_terse_writer(out, std::move(settings));
    case ReportFormat::Json: return make_json_writer(out);
    case ReportFormat::Junit: return make_junit_writer(out, suite_name);
  }
  // Reached only by a value outside the enumerators.
  return make_pretty_writer(out, std::move(settings));
}

}  // namespace

rt::Result<bool> run_tests(const RunOptions& options, std::vector<TestEntry> tests,
                           std::size_t left_out, std::size_t benchmark_name_width) {
  // An absent thread count is treated as one here; `run_from` fills it in before calling.
  const bool parallel = options.test_threads.value_or(1) > 1;

  ConsoleSettings settings;
  settings.use_colour = ConsoleSettings::colour_wished(options.color, options.no_capture);
  // The description is only ever read for its colours.
  const std::optional<rt::Terminal> terminal =
      settings.use_colour ? rt::Terminal::from_env() : std::nullopt;
  // Points into the local `terminal`, which is declared before the writer and so is destroyed
  // after it.
  settings.terminal = terminal ? &*terminal : nullptr;
  settings.name_width = benchmark_name_width;
  // Widens the column to the longest benchmark name, starting from the width of those left out:
  // with 12 given and 9 the longest here, it stays 12.
  for (const TestEntry& entry : tests) {
    if (entry.is_benchmark()) {
      settings.name_width =
          std::max<std::uint64_t>(settings.name_width, entry.registration.name.size());
    }
  }
  settings.parallel = parallel;
  settings.time_options = options.time_options;
  std::optional<ReportFile> xml_file;  // outlives the writer that uses it
  std::unique_ptr<ReportWriter> writer = make_report_writer(
      options.format, standard_output(), std::move(settings), options.suite_name);

  RunTally tally;
  tally.show_output = options.show_output;
  if (options.logfile) {
    auto log_file = open_log_file(*options.logfile);
    if (!log_file.ok()) return log_file.error();
    tally.log_file.emplace(std::move(log_file).value());
  }
  // XML_OUTPUT_FILE: the JUnit document goes to the file too. The console
  // writer stays first and gives the verdict.
  if (options.xml_output_file) {
    auto file = ReportFile::create(*options.xml_output_file, "XML output file");
    if (!file.ok()) return file.error();
    // The file is moved to its final place before its stream is handed out, because the JUnit
    // writer keeps using that stream during the run.
    xml_file.emplace(std::move(file).value());
    writer = make_fanout_writer(std::move(writer),
                                make_junit_writer(xml_file->stream(), options.suite_name));
  }

  const auto start = std::chrono::steady_clock::now();
  // Holds references to the writer and the tally, so it must not be called once this function has
  // returned.
  const EventSink sink = [&](RunEvent&& event) {
    return handle_event(*writer, tally, std::move(event));
  };
  // On an error the function ends here: the writer gets no `run_finished` and the XML file is not
  // committed.
  VORN_TRY(execute_run(options, std::move(tests), sink, {}, left_out));
  // Set before `run_finished`, which receives the tally and may report the time.
  tally.exec_time = std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - start);
  rt::Result<bool> verdict = writer->run_finished(tally);
  // Committed only after `run_finished`, when the document is complete, and attempted even if that
  // call failed. The writer's own error then wins; a commit error replaces a verdict of either
  // kind.
  if (xml_file) {
    rt::Result<void> committed = xml_file->commit();
    if (verdict.ok() && !committed.ok()) return committed.error();
  }
  return verdict;
}

}  // namespace vorn::runner
