// The JSON event lines, written into a string.
#include <chrono>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "vorn/runner/json.hpp"
#include "vorn/test.hpp"

namespace json::writer {

namespace {

using namespace std::chrono_literals;
using vorn::TestRegistration;
using vorn::runner::DiscoveryTally;
using vorn::runner::Duration;
using vorn::runner::OutputStream;
using vorn::runner::RunTally;
using vorn::runner::TestOutcome;
namespace outcome = vorn::runner::outcome;
namespace rt = vorn::rt;

// Records every call, so that a test can see that each line went out in one
// write of its own; fails every call once `fail` is set.
class RecordingOutput final : public OutputStream {
 public:
  // The text is stored before the result is made, so a plain write leaves a trace even when `fail`
  // is set.
  rt::Result<void> write(std::string_view text) override {
    plain_writes.emplace_back(text);
    return result();
  }
  // Unlike write(), a failing call stores nothing: `lines` holds just what went through, each
  // entry with its line feed.
  rt::Result<void> write_whole(std::string_view text) override {
    if (fail) return result();
    lines.emplace_back(text);
    return {};
  }
  rt::Result<void> flush() override {
    ++flushes;
    return result();
  }

  // The last line, without its line feed (checked to be there).
  std::string last() const {
    VORN_ASSERT(!lines.empty());
    const std::string& line = lines.back();
    VORN_ASSERT(!line.empty() && line.back() == '\n');
    // The first line feed must also be the final byte. A raw line feed inside a name, a message or
    // an output would be found earlier and fail here, so one event has to stay on one line.
    VORN_ASSERT_EQ(line.find('\n'), line.size() - 1);
    return line.substr(0, line.size() - 1);
  }

  std::vector<std::string> lines;
  std::vector<std::string> plain_writes;
  int flushes = 0;
  bool fail = false;

 private:
  // Gives the same error whichever call meets it; stream_errors_are_returned_unchanged compares
  // this message and code with what the writer hands back.
  rt::Result<void> result() const {
    if (fail) return rt::Error{"Broken pipe (os error 32, EPIPE)", 32};
    return {};
  }
};

TestRegistration named(std::string_view name) {
  TestRegistration r;
  r.name = name;
  return r;
}

// Built by a lambda called on the spot, so that the object can be const though its fields are set
// one by one. Start and end line are both 12, so discovery_lines needs a second registration to
// tell them apart.
const TestRegistration kPatchGrid = [] {
  TestRegistration r = named("tests::patch_grid_uses_valid_convolution_extent");
  r.source_path = "src/lib/tests.cpp";
  r.start_line = r.end_line = 12;
  r.start_col = 11;
  r.end_col = 51;
  return r;
}();

// `out` must stay declared before `writer`: members are initialised in declaration order, and the
// writer is made from `out`. Destruction runs the other way, so the stream outlives the writer.
struct Fixture {
  RecordingOutput out;
  std::unique_ptr<vorn::runner::ReportWriter> writer = vorn::runner::make_json_writer(out);
  RunTally tally;

  // Passes the tally as it stands at the call, so a test changes `tally` first to change the line.
  // It asserts success, so a test of a failing stream has to call test_finished itself.
  std::string finished(const TestRegistration& r, TestOutcome o,
                       std::optional<Duration> time = std::nullopt, std::string output = "") {
    VORN_ASSERT(writer->test_finished(r, o, time, output, tally).ok());
    return out.last();
  }
};

}  // namespace

VORN_TEST(plain_run_of_one_test) {
  Fixture f;
  VORN_ASSERT(f.writer->run_started(1, std::nullopt).ok());
  VORN_ASSERT_EQ(f.out.last(), R"({ "type": "suite", "event": "started", "test_count": 1 })");
  VORN_ASSERT(f.writer->test_started(kPatchGrid).ok());
  VORN_ASSERT_EQ(f.out.last(),
                 R"({ "type": "test", "event": "started", "name": "tests::patch_grid_uses_valid_convolution_extent" })");
  VORN_ASSERT_EQ(f.finished(kPatchGrid, outcome::Passed{}),
                 R"({ "type": "test", "name": "tests::patch_grid_uses_valid_convolution_extent", "event": "ok" })");
  f.tally.total = 1;
  f.tally.passed = 1;
  f.tally.exec_time = 12s + 5ms;
  auto verdict = f.writer->run_finished(f.tally);
  // Two answers in one: ok() says that the line was written, value() whether the run passed.
  VORN_ASSERT(verdict.ok() && verdict.value());
  VORN_ASSERT_EQ(f.out.last(),
                 R"({ "type": "suite", "event": "ok", "passed": 1, "failed": 0, "ignored": 0, "measured": 0, "filtered_out": 0, "exec_time": 12.005 })");

  // Four operations, four single writes, and nothing else.
  VORN_ASSERT_EQ(f.out.lines.size(), 4u);
  VORN_ASSERT(f.out.plain_writes.empty());
  VORN_ASSERT_EQ(f.out.flushes, 0);
}

VORN_TEST(suite_lines_with_seed_timeout_and_failed_verdict) {
  Fixture f;
  // The seed is the largest 64-bit unsigned value. Taken through a signed integer it would print
  // as -1, and through a double as 18446744073709551616, so the digits show that neither happens.
  VORN_ASSERT(f.writer->run_started(0, 18446744073709551615u).ok());
  VORN_ASSERT_EQ(f.out.last(),
                 R"({ "type": "suite", "event": "started", "test_count": 0, "shuffle_seed": 18446744073709551615 })");
  // The event is called "timeout", yet it is no result: a test that exceeds its time limit gets a
  // "failed" line with a reason, as result_line_per_outcome shows.
  VORN_ASSERT(f.writer->test_running_long(kPatchGrid).ok());
  VORN_ASSERT_EQ(f.out.last(),
                 R"({ "type": "test", "event": "timeout", "name": "tests::patch_grid_uses_valid_convolution_extent" })");

  // Five different counts, so that two exchanged members would show. The failures make the event
  // "failed" and the verdict false.
  f.tally.passed = 3;
  f.tally.failed = 2;
  f.tally.ignored = 1;
  f.tally.measured = 4;
  f.tally.filtered_out = 5;
  auto verdict = f.writer->run_finished(f.tally);  // no time: no member
  VORN_ASSERT(verdict.ok() && !verdict.value());
  VORN_ASSERT_EQ(f.out.last(),
                 R"({ "type": "suite", "event": "failed", "passed": 3, "failed": 2, "ignored": 1, "measured": 4, "filtered_out": 5 })");
  // The line is built from the tally given, so finishing again on the same writer just adds the
  // time. Whole seconds print without a fraction, 2 and not 2.0.
  f.tally.exec_time = 2s;
  VORN_ASSERT(f.writer->run_finished(f.tally).ok());
  VORN_ASSERT(f.out.last().ends_with(R"("filtered_out": 5, "exec_time": 2 })"));
}

VORN_TEST(result_line_per_outcome) {
  Fixture f;
  TestRegistration r = named("m::t");
  VORN_ASSERT_EQ(f.finished(r, outcome::Failed{}),
                 R"({ "type": "test", "name": "m::t", "event": "failed" })");
  // The argument holds real quotes and a real line feed, while the raw string expected holds their
  // backslash forms, two characters each.
  VORN_ASSERT_EQ(f.finished(r, outcome::FailedWithMessage{"no \"panic\"\nhere"}),
                 R"({ "type": "test", "name": "m::t", "event": "failed", "message": "no \"panic\"\nhere" })");
  VORN_ASSERT_EQ(f.finished(r, outcome::TimeLimitExceeded{}, 101ms),
                 R"({ "type": "test", "name": "m::t", "event": "failed", "exec_time": 0.101, "reason": "time limit exceeded" })");
  VORN_ASSERT_EQ(f.finished(r, outcome::Passed{}, 2s),
                 R"({ "type": "test", "name": "m::t", "event": "ok", "exec_time": 2 })");

  r.ignore = true;
  VORN_ASSERT_EQ(f.finished(r, outcome::Ignored{}),
                 R"({ "type": "test", "name": "m::t", "event": "ignored" })");
  // The ignored line takes its text from the registration. `r` keeps both ignore fields for the
  // Passed call below, where the outcome alone decides the event.
  r.ignore_message = "not ready";
  VORN_ASSERT_EQ(f.finished(r, outcome::Ignored{}),
                 R"({ "type": "test", "name": "m::t", "event": "ignored", "message": "not ready" })");
  // The ignore message belongs to the ignored line only.
  VORN_ASSERT_EQ(f.finished(r, outcome::Passed{}),
                 R"({ "type": "test", "name": "m::t", "event": "ok" })");
}

VORN_TEST(stdout_member_rules) {
  Fixture f;
  const TestRegistration r = named("m::t");
  // A passing test's output only with show-output.
  VORN_ASSERT_EQ(f.finished(r, outcome::Passed{}, std::nullopt, "hello\n"),
                 R"({ "type": "test", "name": "m::t", "event": "ok" })");
  // A failing test's output always, between the time and the extra member.
  VORN_ASSERT_EQ(f.finished(r, outcome::FailedWithMessage{"m"}, 1s, "out\n"),
                 R"({ "type": "test", "name": "m::t", "event": "failed", "exec_time": 1, "stdout": "out\n", "message": "m" })");
  // The order stays the same with another extra member: time, output, then "reason" in the place
  // of "message".
  VORN_ASSERT_EQ(f.finished(r, outcome::TimeLimitExceeded{}, 1s, "slow"),
                 R"({ "type": "test", "name": "m::t", "event": "failed", "exec_time": 1, "stdout": "slow", "reason": "time limit exceeded" })");
  // Nothing printed, no member.
  VORN_ASSERT_EQ(f.finished(r, outcome::Failed{}, std::nullopt, ""),
                 R"({ "type": "test", "name": "m::t", "event": "failed" })");
  // The flag is read from the tally passed with a result, so setting it here affects the calls
  // that follow on the same writer.
  f.tally.show_output = true;
  VORN_ASSERT_EQ(f.finished(r, outcome::Passed{}, std::nullopt, "hello\n"),
                 R"({ "type": "test", "name": "m::t", "event": "ok", "stdout": "hello\n" })");
  VORN_ASSERT_EQ(f.finished(r, outcome::Passed{}, std::nullopt, ""),
                 R"({ "type": "test", "name": "m::t", "event": "ok" })");

  // Control bytes escaped, é as it is, an invalid byte as U+FFFD (raw), and
  // a NUL kept as an escape.
  const std::string output("\t\x0b\x1b[1m\xc3\xa9\xff\0end", 13);
  VORN_ASSERT_EQ(f.finished(r, outcome::Failed{}, std::nullopt, output),
                 "{ \"type\": \"test\", \"name\": \"m::t\", \"event\": \"failed\", \"stdout\": "
                 "\"\\t\\u000b\\u001b[1m\xc3\xa9\xef\xbf\xbd\\u0000end\" }");
}

VORN_TEST(names_are_escaped_in_every_line) {
  Fixture f;
  TestRegistration r = named("odd::\"quoted\"\\name");
  r.ignore_message = "a \"b\"";
  // The JSON form of the name, with a backslash before each quote and backslash. Searching for it
  // is enough, as other tests compare whole lines; here started, long-running, finished and
  // discovered lines must each escape the name.
  const std::string escaped = R"(odd::\"quoted\"\\name)";
  VORN_ASSERT(f.writer->test_started(r).ok());
  VORN_ASSERT(f.out.last().find(escaped) != std::string::npos);
  VORN_ASSERT(f.writer->test_running_long(r).ok());
  VORN_ASSERT(f.out.last().find(escaped) != std::string::npos);
  VORN_ASSERT(f.finished(r, outcome::Failed{}).find(escaped) != std::string::npos);
  VORN_ASSERT(f.writer->test_discovered(r, "test").ok());
  VORN_ASSERT(f.out.last().find(escaped) != std::string::npos);
  VORN_ASSERT(f.out.last().find(R"("ignore_message": "a \"b\"")") != std::string::npos);
}

VORN_TEST(bench_line) {
  Fixture f;
  const TestRegistration r = named("bench::sum");
  // The deviation is max less min, 1100.25 - 1000 = 100.25. sum_ns does not appear on the line,
  // and a rate of 0 leaves "mib_per_second" out.
  vorn::runner::BenchmarkSamples s{.median_ns = 1234.5, .min_ns = 1000, .max_ns = 1100.25,
                                   .sum_ns = 99999, .mb_per_s = 0};
  // Neither time nor output appears on a benchmark line.
  VORN_ASSERT_EQ(f.finished(r, outcome::Measured{s}, 1s, "printed"),
                 R"({ "type": "bench", "name": "bench::sum", "median": 1234.5, "deviation": 100.25 })");
  // A rate of 810 adds the member. 1e21 must be written in full digits without an exponent, and
  // equal bounds give a deviation of 0.
  s.mb_per_s = 810;
  s.median_ns = 1e21;
  s.max_ns = s.min_ns = 7;
  VORN_ASSERT_EQ(f.finished(r, outcome::Measured{s}),
                 R"({ "type": "bench", "name": "bench::sum", "median": 1000000000000000000000, "deviation": 0, "mib_per_second": 810 })");
}

VORN_TEST(discovery_lines) {
  Fixture f;
  VORN_ASSERT(f.writer->discovery_started().ok());
  VORN_ASSERT_EQ(f.out.last(), R"({ "type": "suite", "event": "discovery" })");
  VORN_ASSERT(f.writer->test_discovered(kPatchGrid, "test").ok());
  VORN_ASSERT_EQ(f.out.last(),
                 R"({ "type": "test", "event": "discovered", "name": "tests::patch_grid_uses_valid_convolution_extent", "ignore": false, "ignore_message": "", "source_path": "src/lib/tests.cpp", "start_line": 12, "start_col": 11, "end_line": 12, "end_col": 51 })");
  TestRegistration bench = named("b");
  bench.ignore = true;
  bench.ignore_message = "slow\tone";
  bench.source_path = "dir\\file.cpp";
  bench.start_line = 1;
  bench.start_col = 2;
  bench.end_line = 3;
  bench.end_col = 4;
  // The second argument becomes the "type" member. The positions 1 to 4 all differ, so two of them
  // exchanged would show.
  VORN_ASSERT(f.writer->test_discovered(bench, "benchmark").ok());
  VORN_ASSERT_EQ(f.out.last(),
                 R"({ "type": "benchmark", "event": "discovered", "name": "b", "ignore": true, "ignore_message": "slow\tone", "source_path": "dir\\file.cpp", "start_line": 1, "start_col": 2, "end_line": 3, "end_col": 4 })");
  // No total is set here: 3 + 2 = 5 is worked out for the line, and the ignored one is not added
  // to it.
  DiscoveryTally tally;
  tally.tests = 3;
  tally.benchmarks = 2;
  tally.ignored = 1;
  VORN_ASSERT(f.writer->discovery_finished(tally).ok());
  VORN_ASSERT_EQ(f.out.last(),
                 R"({ "type": "suite", "event": "completed", "tests": 3, "benchmarks": 2, "total": 5, "ignored": 1 })");
  VORN_ASSERT_EQ(f.out.lines.size(), 4u);
  VORN_ASSERT(f.out.plain_writes.empty());
}

VORN_TEST(stream_errors_are_returned_unchanged) {
  Fixture f;
  f.out.fail = true;
  auto started = f.writer->run_started(1, std::nullopt);
  VORN_ASSERT(!started.ok());
  VORN_ASSERT_EQ(started.error().message, "Broken pipe (os error 32, EPIPE)");
  VORN_ASSERT_EQ(started.error().os_code, 32);
  VORN_ASSERT(!f.writer->test_finished(kPatchGrid, outcome::Passed{}, std::nullopt, "", f.tally).ok());
  // A broken stream must come back as an error and not as a false verdict, which would read as
  // failed tests.
  auto finished = f.writer->run_finished(f.tally);
  VORN_ASSERT(!finished.ok());
  VORN_ASSERT_EQ(finished.error().os_code, 32);
  VORN_ASSERT(!f.writer->discovery_started().ok());
}

}  // namespace json::writer
