// Listing: the tests a run would select, printed instead of run.
#include <utility>

#include "vorn/runner/console.hpp"
#include "vorn/runner/execution.hpp"
#include "vorn/runner/json.hpp"
#include "vorn/runner/selection.hpp"

namespace vorn::runner {

rt::Result<void> list_tests(const RunOptions& options,
                            const std::function<void(const TestVisitor&)>& each_test) {
  // The output is chosen as for a run, but a listing is never coloured (so
  // the terminal's description is not even read), pads no name and shows no
  // times.
  ConsoleSettings settings;
  OutputStream& out = standard_output();
  std::unique_ptr<ReportWriter> writer;
  switch (options.format) {
    case ReportFormat::Terse: writer = make_terse_writer(out, settings); break;
    case ReportFormat::Json: writer = make_json_writer(out, options.listing_shows_kind, options.listing_shows_serial); break;
    case ReportFormat::Pretty:
    case ReportFormat::Junit: writer = make_pretty_writer(out, settings); break;
  }

  DiscoveryTally tally;
  // The log file is opened and the listing begun only once the tests are
  // there (when the first one comes, or when it is clear that none will):
  // a source that cannot make its tests (two of one name) leaves no trace.
  bool started = false;
  const auto start = [&]() -> rt::Result<void> {
    started = true;
    if (options.logfile) {
      auto log_file = open_log_file(*options.logfile);
      if (!log_file.ok()) return log_file.error();
      tally.log_file.emplace(std::move(log_file).value());
    }
    return writer->discovery_started();
  };

  // The tests are asked one by one instead of copied into a selected list:
  // a listing of a large suite should cost little more than its lines.
  const TestSelector selector(options);
  TestRegistration adjusted;
  rt::Result<void> failed;
  const auto list_one = [&](const TestEntry& entry) -> rt::Result<void> {
    const std::optional<bool> ignore = selector.select(entry.registration);
    if (!ignore) return {};
    const TestRegistration* r = &entry.registration;
    if (*ignore != r->ignore) {
      adjusted = *r;
      adjusted.ignore = *ignore;
      r = &adjusted;
    }
    const std::string_view kind_word = entry.is_benchmark() ? "benchmark" : "test";
    ++(entry.is_benchmark() ? tally.benchmarks : tally.tests);
    if (r->ignore) ++tally.ignored;
    VORN_TRY(writer->test_discovered(*r, kind_word));
    if (tally.log_file) {
      std::string record(kind_word);
      record += " ";
      record += r->name;
      record += "\n";
      VORN_TRY(tally.log_file->write(record));
    }
    return {};
  };
  each_test([&](const TestEntry& entry) {
    failed = started ? rt::Result<void>{} : start();
    if (failed.ok()) failed = list_one(entry);
    return failed.ok();
  });
  VORN_TRY(failed);
  if (!started) VORN_TRY(start());
  VORN_TRY(writer->discovery_finished(tally));
  tally.log_file.reset();
  return {};
}

}  // namespace vorn::runner
