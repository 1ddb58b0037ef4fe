// The build-system protocol's pure pieces: reading the variables, dealing a
// shard, and the writer that copies a report to a second writer.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorn/runner/console.hpp"
#include "vorn/test.hpp"
#include "vorn/runner/build_protocol.hpp"
#include "vorn/runner/fanout_writer.hpp"

namespace protocol::variables {

namespace {

using vorn::TestEntry;
using vorn::TestRegistration;
using vorn::runner::DiscoveryTally;
using vorn::runner::Duration;
using vorn::runner::ReportWriter;
using vorn::runner::RunTally;
using vorn::runner::Shard;
using vorn::runner::TestOutcome;
using vorn::runner::TestProtocol;
namespace rt = vorn::rt;

using Env = std::map<std::string, std::string>;

// Feeds read_test_protocol from a map through its lookup callback, so no case depends on the real
// environment. A name missing from the map gives nullopt, while one mapped to "" gives an empty
// string, so the cases can tell unset from empty.
rt::Result<TestProtocol> read(const Env& env, bool for_run = true) {
  return vorn::runner::read_test_protocol(
      [&env](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
      },
      for_run);
}

// "index/total", "none", or "error: {message}".
std::string shard_of(const Env& env) {
  // The error is tested before value() is used, and a missing shard before it is dereferenced, so
  // each of the three outcomes has its own text.
  const rt::Result<TestProtocol> p = read(env);
  if (!p.ok()) return "error: " + p.error().message;
  if (!p.value().shard) return "none";
  return std::to_string(p.value().shard->index) + "/" + std::to_string(p.value().shard->total);
}

// Takes the total first, the reverse of the order shard_of prints: shards("3", "2") is expected as
// "2/3".
Env shards(const std::string& total, const std::string& index) {
  return {{"TEST_TOTAL_SHARDS", total}, {"TEST_SHARD_INDEX", index}};
}

}  // namespace

VORN_TEST(shard_variables_follow_the_number_rule) {
  struct Case {
    Env env;
    std::string expected;
  };
  // This is 2^64, one more than a 64-bit unsigned integer can hold. The largest total accepted in
  // the table is one less, with an index one below that.
  const std::string too_big = "18446744073709551616";
  // A leading plus and leading zeros are accepted, so "+3" and "003" both mean 3, but "000" is
  // refused because a total must be positive. An index error shows the total twice, parsed in the
  // range and then as typed: "03" gives [0, 3) and `03`.
  const std::vector<Case> cases = {
      {{}, "none"},
      {shards("3", "2"), "2/3"},
      {shards("+3", "+0"), "0/3"},
      {shards("003", "02"), "2/3"},
      {shards("1", "0"), "none"},  // one shard is no sharding
      {shards("18446744073709551615", "18446744073709551614"),
       "18446744073709551614/18446744073709551615"},
      {shards("", ""), "none"},  // empty counts as unset
      {shards(too_big, "0"), "error: TEST_TOTAL_SHARDS is `" + too_big +
                                 "`, should be a positive integer"},
      {shards(" 3", "0"), "error: TEST_TOTAL_SHARDS is ` 3`, should be a positive integer"},
      {shards("+", "0"), "error: TEST_TOTAL_SHARDS is `+`, should be a positive integer"},
      {shards("0x3", "0"), "error: TEST_TOTAL_SHARDS is `0x3`, should be a positive integer"},
      {shards("000", "0"), "error: TEST_TOTAL_SHARDS is `000`, should be a positive integer"},
      {shards("03", "3"),
       "error: TEST_SHARD_INDEX is `3`, should be an integer in [0, 3) (TEST_TOTAL_SHARDS is `03`)"},
      {shards("3", "1.0"),
       "error: TEST_SHARD_INDEX is `1.0`, should be an integer in [0, 3) (TEST_TOTAL_SHARDS is `3`)"},
      // A bad total is reported even when the index is missing.
      {{{"TEST_TOTAL_SHARDS", "x"}}, "error: TEST_TOTAL_SHARDS is `x`, should be a positive integer"},
      {shards("2", ""), "error: TEST_TOTAL_SHARDS is `2`, but TEST_SHARD_INDEX is not set"},
  };
  for (const Case& c : cases) VORN_ASSERT_EQ(shard_of(c.env), c.expected);
}

VORN_TEST(a_listing_reads_only_the_filter_and_the_premature_exit_file) {
  // The total "bad" would be an error in a run, so an ok listing shows that the shard variables
  // were passed over, not parsed with success.
  const Env env = {{"TEST_TOTAL_SHARDS", "bad"},        {"TEST_SHARD_INDEX", "9"},
                   {"TEST_SHARD_STATUS_FILE", "/s"},    {"XML_OUTPUT_FILE", "/x"},
                   {"TEST_PREMATURE_EXIT_FILE", "/p"},  {"TESTBRIDGE_TEST_ONLY", "name"}};
  const rt::Result<TestProtocol> listing = read(env, /*for_run=*/false);
  VORN_ASSERT(listing.ok());
  VORN_ASSERT(!listing.value().shard);
  VORN_ASSERT(!listing.value().shard_status_file);
  VORN_ASSERT(!listing.value().xml_output_file);
  VORN_ASSERT_EQ(listing.value().premature_exit_file.value_or(""), std::string("/p"));
  VORN_ASSERT_EQ(listing.value().test_filter.value_or(""), std::string("name"));

  // With a total of 10 the index 9 is the last one in range, so the same variables now pass as a
  // run, and the two paths that the listing left out appear.
  Env run_env = env;
  run_env["TEST_TOTAL_SHARDS"] = "10";
  const rt::Result<TestProtocol> run = read(run_env);
  VORN_ASSERT(run.ok());
  VORN_ASSERT_EQ(run.value().shard_status_file.value_or(""), std::string("/s"));
  VORN_ASSERT_EQ(run.value().xml_output_file.value_or(""), std::string("/x"));

  // Empty paths and an empty filter count as unset.
  const rt::Result<TestProtocol> empty =
      read({{"TEST_SHARD_STATUS_FILE", ""}, {"XML_OUTPUT_FILE", ""},
            {"TEST_PREMATURE_EXIT_FILE", ""}, {"TESTBRIDGE_TEST_ONLY", ""}});
  VORN_ASSERT(empty.ok());
  VORN_ASSERT(!empty.value().shard_status_file && !empty.value().xml_output_file &&
              !empty.value().premature_exit_file && !empty.value().test_filter);
}

// Shard i of n gets the entries at positions i, i + n, i + 2n and so on: {1, 3} takes positions 1
// and 4, which are b and e.
VORN_TEST(deal_keeps_every_total_th_entry_in_order) {
  static const char* const kNames[] = {"a", "b", "c", "d", "e", "f", "g"};
  std::vector<TestEntry> entries;
  // Only the names are compared, so the other two members can stay null.
  for (const char* name : kNames) entries.push_back(TestEntry{{.name = name}, nullptr, nullptr});
  const auto names = [&](Shard shard) {
    std::string out;
    for (const TestEntry& e : vorn::runner::deal_shard(shard, entries)) out += e.registration.name;
    return out;
  };
  VORN_ASSERT_EQ(names({0, 3}), std::string("adg"));
  VORN_ASSERT_EQ(names({1, 3}), std::string("be"));
  VORN_ASSERT_EQ(names({2, 3}), std::string("cf"));
  VORN_ASSERT_EQ(names({6, 7}), std::string("g"));
  VORN_ASSERT_EQ(names({8, 10}), std::string(""));  // more shards than entries
}

namespace {

// Logs every call as "{tag}.{operation}"; fails the operation named `fail`.
class LoggingWriter final : public ReportWriter {
 public:
  // The log is shared by reference: two writers given the same vector leave one sequence that
  // shows the order of their calls. It has to outlive the writer. An empty fail means that no
  // operation fails.
  LoggingWriter(std::string tag, std::vector<std::string>& log, std::string fail, bool verdict)
      : tag_(std::move(tag)), log_(log), fail_(std::move(fail)), verdict_(verdict) {}

  rt::Result<void> discovery_started() override { return call("discovery_started"); }
  rt::Result<void> test_discovered(const TestRegistration&, std::string_view) override {
    return call("test_discovered");
  }
  rt::Result<void> discovery_finished(const DiscoveryTally&) override {
    return call("discovery_finished");
  }
  rt::Result<void> run_started(std::uint64_t, std::optional<std::uint64_t>) override {
    return call("run_started");
  }
  rt::Result<void> test_started(const TestRegistration&) override { return call("test_started"); }
  rt::Result<void> test_running_long(const TestRegistration&) override {
    return call("test_running_long");
  }
  // The captured text goes into the entry, so the log also shows which output reached each writer.
  rt::Result<void> test_finished(const TestRegistration&, const TestOutcome&,
                                 std::optional<Duration>, const vorn::runner::SharedOutput& captured,
                                 const RunTally&) override {
    return call("test_finished(" + captured.str() + ")");
  }
  // A failure in call() is returned in place of the verdict, so the verdict is seen only when this
  // operation succeeds.
  rt::Result<bool> run_finished(const RunTally&) override {
    VORN_TRY(call("run_finished"));
    return verdict_;
  }

 private:
  rt::Result<void> call(const std::string& operation) {
    // The entry is added before the failure check, so a call that fails still shows in the log.
    log_.push_back(tag_ + "." + operation);
    // rfind with position 0 matches only at the start, so "test_finished" also catches
    // "test_finished(out)". Every string starts with the empty one, hence the second condition.
    if (operation.rfind(fail_, 0) == 0 && !fail_.empty())
      return rt::Error{tag_ + " failed " + operation, 0};
    return {};
  }

  std::string tag_;
  std::vector<std::string>& log_;
  std::string fail_;
  bool verdict_;
};

// log is declared before writer so that it is built first and destroyed last, since both
// LoggingWriters refer to it. A Fanout also has to stay where it was built: after a move, the
// writers would still refer to the old log.
struct Fanout {
  std::vector<std::string> log;
  std::unique_ptr<ReportWriter> writer;
  Fanout(std::string primary_fails, bool primary_verdict, std::string secondary_fails,
         bool secondary_verdict)
      : writer(vorn::runner::make_fanout_writer(
            std::make_unique<LoggingWriter>("p", log, primary_fails, primary_verdict),
            std::make_unique<LoggingWriter>("s", log, secondary_fails, secondary_verdict))) {}
};

std::string joined(const std::vector<std::string>& log) {
  std::string out;
  for (const std::string& entry : log) out += entry + " ";
  return out;
}

}  // namespace

VORN_TEST(fanout_calls_both_writers_in_order_and_the_primary_decides) {
  const TestRegistration r{.name = "t"};
  const RunTally tally;
  {
    // The verdicts differ on purpose: false from the primary and true from the copy must give
    // false, which rules out a fanout that accepts either one.
    Fanout f("", false, "", true);
    VORN_ASSERT(f.writer->run_started(1, std::nullopt).ok());
    VORN_ASSERT(f.writer->test_started(r).ok());
    VORN_ASSERT(f.writer->test_running_long(r).ok());
    VORN_ASSERT(f.writer->test_finished(r, vorn::runner::outcome::Passed{}, std::nullopt, "out",
                                        tally)
                    .ok());
    const rt::Result<bool> verdict = f.writer->run_finished(tally);
    VORN_ASSERT(verdict.ok());
    VORN_ASSERT_EQ(verdict.value(), false);  // the primary's, not the copy's
    VORN_ASSERT_EQ(joined(f.log),
                   std::string("p.run_started s.run_started p.test_started s.test_started "
                               "p.test_running_long s.test_running_long p.test_finished(out) "
                               "s.test_finished(out) p.run_finished s.run_finished "));
  }
  {
    // With the verdicts swapped the result must be true, which rules out a fanout that needs both
    // to agree.
    Fanout f("", true, "", false);
    VORN_ASSERT_EQ(f.writer->run_finished(tally).value(), true);
  }
}

VORN_TEST(fanout_gives_the_first_error_after_calling_both) {
  const RunTally tally;
  {
    // Both writers fail here, and the tags in their messages tell the errors apart: "p failed"
    // must win although s was called as well.
    Fanout f("run_started", true, "run_started", true);
    const rt::Result<void> r = f.writer->run_started(0, std::nullopt);
    VORN_ASSERT_EQ(r.error().message, std::string("p failed run_started"));
    VORN_ASSERT_EQ(joined(f.log), std::string("p.run_started s.run_started "));
  }
  {
    // A success with verdict true from the primary does not hide the copy's error.
    Fanout f("", true, "run_finished", true);
    const rt::Result<bool> r = f.writer->run_finished(tally);
    VORN_ASSERT(!r.ok());
    VORN_ASSERT_EQ(r.error().message, std::string("s failed run_finished"));
  }
  {
    // The copy still gets the end of the document when the console fails.
    Fanout f("run_finished", true, "", true);
    const rt::Result<bool> r = f.writer->run_finished(tally);
    VORN_ASSERT_EQ(r.error().message, std::string("p failed run_finished"));
    VORN_ASSERT_EQ(joined(f.log), std::string("p.run_finished s.run_finished "));
  }
}

}  // namespace protocol::variables
