// The fan-out writer.
#include "vorn/runner/fanout_writer.hpp"

#include <utility>

namespace vorn::runner {

namespace {

// Passes every report event on to two writers it owns, so that one run can feed two reports. The
// events without a verdict wrap their call in a lambda and hand it to `each`, which makes the call
// on both writers and merges the two results. `run_finished` merges by itself because it also
// carries a bool, and `reads_tally_output` asks the writers without sending them anything. No
// state is kept between events, so both writers see them in the order the caller sends them.
class FanoutWriter final : public ReportWriter {
 public:
  FanoutWriter(std::unique_ptr<ReportWriter> primary, std::unique_ptr<ReportWriter> secondary)
      : primary_(std::move(primary)), secondary_(std::move(secondary)) {}

  rt::Result<void> discovery_started() override {
    return each([&](ReportWriter& w) { return w.discovery_started(); });
  }
  rt::Result<void> test_discovered(const TestRegistration& registration,
                                   std::string_view kind_word) override {
    return each([&](ReportWriter& w) { return w.test_discovered(registration, kind_word); });
  }
  rt::Result<void> discovery_finished(const DiscoveryTally& tally) override {
    return each([&](ReportWriter& w) { return w.discovery_finished(tally); });
  }
  rt::Result<void> run_started(std::uint64_t test_count,
                               std::optional<std::uint64_t> shuffle_seed) override {
    return each([&](ReportWriter& w) { return w.run_started(test_count, shuffle_seed); });
  }
  rt::Result<void> test_started(const TestRegistration& registration) override {
    return each([&](ReportWriter& w) { return w.test_started(registration); });
  }
  rt::Result<void> test_running_long(const TestRegistration& registration) override {
    return each([&](ReportWriter& w) { return w.test_running_long(registration); });
  }
  rt::Result<void> test_finished(const TestRegistration& registration, const TestOutcome& outcome,
                                 std::optional<Duration> exec_time,
                                 const SharedOutput& captured_output,
                                 const RunTally& tally) override {
    return each([&](ReportWriter& w) {
      return w.test_finished(registration, outcome, exec_time, captured_output, tally);
    });
  }
  bool reads_tally_output() const override {
    // One writer that reads the output is enough for a yes; the other's no must not hide it.
    return primary_->reads_tally_output() || secondary_->reads_tally_output();
  }
  rt::Result<bool> run_finished(const RunTally& tally) override {
    // Both calls are made before either result is looked at, so an error of the primary still lets
    // the secondary finish its report.
    rt::Result<bool> verdict = primary_->run_finished(tally);
    rt::Result<bool> copy = secondary_->run_finished(tally);
    if (!verdict.ok()) return verdict;
    if (!copy.ok()) return copy.error();
    // The secondary's own bool is dropped here: with true from the primary and false from the
    // secondary the answer is true.
    return verdict;
  }

 private:
  // The primary first, then the secondary even when the primary failed; the
  // first error wins.
  template <class Call>
  rt::Result<void> each(const Call& call) {
    rt::Result<void> first = call(*primary_);
    rt::Result<void> second = call(*secondary_);
    if (!first.ok()) return first;
    return second;
  }

  // Neither pointer is checked before use, so both must be non-null.
  std::unique_ptr<ReportWriter> primary_;
  std::unique_ptr<ReportWriter> secondary_;
};

}  // namespace

std::unique_ptr<ReportWriter> make_fanout_writer(std::unique_ptr<ReportWriter> primary,
                                                 std::unique_ptr<ReportWriter> secondary) {
  return std::make_unique<FanoutWriter>(std::move(primary), std::move(secondary));
}

}  // namespace vorn::runner
