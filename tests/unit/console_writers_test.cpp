// The pretty and terse writers, driven directly into a string.
#include <chrono>
#include <string>
#include <variant>

#include "vorn/runner/console.hpp"
#include "vorn/test.hpp"

namespace console::writers {

namespace {

using namespace std::chrono_literals;
using vorn::TestRegistration;
using vorn::runner::ConsoleSettings;
using vorn::runner::Duration;
using vorn::runner::RunTally;
using vorn::runner::StringOutput;
using vorn::runner::TestOutcome;
namespace outcome = vorn::runner::outcome;

// Colour strings that show up readably in expected texts.
const vorn::rt::Terminal& marked_terminal() {
  // Static because ConsoleSettings keeps only a pointer to the terminal, which must outlive the
  // writers. The index in a tag is the colour number, so in the expected texts <1> marks failures,
  // <2> passes, <3> ignored tests and warning times, and <6> benchmarks.
  static const vorn::rt::Terminal terminal = vorn::rt::Terminal::from_strings(
      {"<0>", "<1>", "<2>", "<3>", "<4>", "<5>", "<6>", "<7>"}, "</>");
  return terminal;
}

// A writer with its output and a tally kept the way the console layer keeps
// it.
struct Run {
  explicit Run(bool terse, ConsoleSettings settings = {})
      : writer(terse ? vorn::runner::make_terse_writer(out, settings)
                     : vorn::runner::make_pretty_writer(out, settings)) {}

  // The seed appears in the heading only when given: a count of 5 with seed 42 reads "running 5
  // tests (shuffle seed: 42)".
  void start(std::uint64_t count, std::optional<std::uint64_t> seed = std::nullopt) {
    tally.total = count;
    VORN_ASSERT(writer->run_started(count, seed).ok());
  }

  // Plays one test through the writer and then records it. The writer is called first, so the
  // tally it sees holds only the earlier results; the terse progress line relies on this, printing
  // 3/7 when the fourth of seven tests fails. Counting before the call would shift those numbers
  // by one.
  void test(const TestRegistration& r, TestOutcome o, std::string output = "",
            std::optional<Duration> time = std::nullopt) {
    VORN_ASSERT(writer->test_started(r).ok());
    VORN_ASSERT(writer->test_finished(r, o, time, output, tally).ok());
    // The entry is completed before it is added to a list, since push_back stores a copy and later
    // changes to entry would be lost.
    vorn::runner::TallyEntry entry{r, output};
    if (std::holds_alternative<outcome::Passed>(o)) {
      ++tally.passed;
      tally.successes.push_back(entry);
    } else if (auto* m = std::get_if<outcome::FailedWithMessage>(&o)) {
      ++tally.failed;
      entry.note = "note: " + m->message;
      tally.failures.push_back(entry);
    } else if (std::holds_alternative<outcome::Failed>(o)) {
      ++tally.failed;
      tally.failures.push_back(entry);
    } else if (std::holds_alternative<outcome::TimeLimitExceeded>(o)) {
      // Counts as a failure in the totals but goes into a list of its own, which the pretty writer
      // prints as a separate section.
      ++tally.failed;
      tally.time_failures.push_back(entry);
    } else if (auto* ignored = std::get_if<outcome::Ignored>(&o)) {
      ++tally.ignored;
      // The reason may come from the registration or from the outcome; ignore_reason picks between
      // them, and the entry stays without one when it returns nothing.
      if (auto reason = vorn::runner::ignore_reason(r, *ignored)) entry.ignore_reason.emplace(*reason);
      tally.ignored_tests.push_back(entry);
    } else {
      // Whatever is not matched above is taken for a benchmark result. A new outcome type would
      // land here silently unless it gets its own branch.
      ++tally.measured;
    }
  }

  // Ends the run and gives everything written.
  std::string finish(bool expect_ok) {
    // A fixed time keeps the last line predictable: 1500 ms is printed as the "1.50s" in
    // kSummaryTail.
    tally.exec_time = 1500ms;
    auto verdict = writer->run_finished(tally);
    VORN_ASSERT(verdict.ok());
    // Two answers are checked: ok() says that writing worked, value() says whether the run as a
    // whole passed.
    VORN_ASSERT_EQ(verdict.value(), expect_ok);
    return out.text;
  }

  // Must stay declared before writer, which writes into it: members are built in this order and
  // destroyed in reverse, so the output exists for the writer's whole life.
  StringOutput out;
  std::unique_ptr<vorn::runner::ReportWriter> writer;
  // Tests set filtered_out and show_output here directly, as no method of Run does so.
  RunTally tally;
};

TestRegistration named(std::string_view name) {
  TestRegistration r;
  r.name = name;
  return r;
}

// A registration with some fields changed: named("x", [](auto& r) { ... }).
template <class F>
TestRegistration named(std::string_view name, F&& change) {
  TestRegistration r = named(name);
  change(r);
  return r;
}

ConsoleSettings settings(const vorn::rt::Terminal* terminal, bool use_colour,
                         std::uint64_t name_width, bool parallel,
                         std::optional<vorn::runner::TimeOptions> times = std::nullopt) {
  ConsoleSettings s;
  s.terminal = terminal;
  s.use_colour = use_colour;
  s.name_width = name_width;
  s.parallel = parallel;
  s.time_options = times;
  return s;
}

// Begins after the filtered count, so an expected text ends with that number, such as "0", before
// this is appended.
const std::string kSummaryTail = " filtered out; finished in 1.50s\n\n";

}  // namespace

VORN_TEST(pretty_reports_a_failure_with_its_output_section) {
  // The default settings are sequential and colourless. A failure shows up twice at the end, first
  // with its captured output and then in the plain list of names.
  Run run(false);
  run.start(2);
  run.test(named("t::a"), outcome::Passed{});
  run.test(named("t::b"), outcome::Failed{}, "line one\n");
  VORN_ASSERT_EQ(run.finish(false),
                 "\nrunning 2 tests\n"
                 "test t::a ... ok\n"
                 "test t::b ... FAILED\n"
                 "\nfailures:\n"
                 "\n---- t::b stdout ----\nline one\n\n"
                 "\nfailures:\n    t::b\n"
                 "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 0" +
                     kSummaryTail);
}

VORN_TEST(pretty_sections_sort_names_and_skip_empty_output) {
  Run run(false, settings(nullptr, false, 0, true));
  run.tally.filtered_out = 3;
  run.start(5, 42);
  // No output and no note, so this test gets no stdout block, yet it is still listed by name.
  run.test(named("z::quiet"), outcome::Failed{});
  // The note follows the captured text inside the same block.
  run.test(named("b::noted"), outcome::FailedWithMessage{"test did not panic as expected"},
           "out\n");
  // The literal is split because a hex escape takes in as many hex digits as follow, and "b" is
  // one. The length of 4 covers a, the two invalid bytes and b. Each invalid byte comes out as the
  // replacement character, EF BF BD in UTF-8.
  run.test(named("a::bad_bytes"), outcome::Failed{},
           std::string("a\xff\xfe"
                       "b",
                       4));
  run.test(named("slow"), outcome::TimeLimitExceeded{});
  run.test(named("fine"), outcome::Passed{}, "kept\n");
  // Makes the output kept from the passing test appear. Setting it this late works because the
  // writer gets the tally again in finish(). In the expected text the output blocks stay in
  // finishing order, b::noted before a::bad_bytes, while the list of names is sorted.
  run.tally.show_output = true;
  VORN_ASSERT_EQ(run.finish(false),
                 "\nrunning 5 tests (shuffle seed: 42)\n"
                 "test z::quiet ... FAILED\n"
                 "test b::noted ... FAILED\n"
                 "test a::bad_bytes ... FAILED\n"
                 "test slow ... FAILED (time limit exceeded)\n"
                 "test fine ... ok\n"
                 "\nsuccesses:\n\n---- fine stdout ----\nkept\n\n\nsuccesses:\n    fine\n"
                 "\nfailures:\n\n"
                 "---- b::noted stdout ----\nout\nnote: test did not panic as expected\n"
                 "---- a::bad_bytes stdout ----\na\xEF\xBF\xBD\xEF\xBF\xBD"
                 "b\n"
                 "\nfailures:\n    a::bad_bytes\n    b::noted\n    z::quiet\n"
                 "\nfailures (time limit exceeded):\n\nfailures (time limit exceeded):\n    slow\n"
                 "\ntest result: FAILED. 1 passed; 4 failed; 0 ignored; 0 measured; 3" +
                     kSummaryTail);
}

VORN_TEST(pretty_empty_run_and_sections_without_output) {
  // A run without tests counts as passed, and show_output prints both success headings even with
  // nothing beneath them.
  Run empty(false);
  empty.start(0);
  empty.tally.show_output = true;
  VORN_ASSERT_EQ(empty.finish(true),
                 "\nrunning 0 tests\n\nsuccesses:\n\nsuccesses:\n"
                 "\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 0" +
                     kSummaryTail);

  Run run(false);
  run.start(1);
  run.test(named("t::b"), outcome::Failed{});
  VORN_ASSERT_EQ(run.finish(false),
                 "\nrunning 1 test\ntest t::b ... FAILED\n"
                 "\nfailures:\n\nfailures:\n    t::b\n"
                 "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0" +
                     kSummaryTail);
}

VORN_TEST(pretty_prefix_shows_modes_padding_and_ignore_reasons) {
  Run run(false, settings(nullptr, false, 8, true));
  run.start(7);
  run.test(named("panics", [](auto& r) { r.expect_failure = vorn::ExpectFailure::any(); }),
           outcome::Passed{});
  // Both flags are set, and "compile fail" wins over the "compile" that no_run alone would give.
  run.test(named("cf", [](auto& r) { r.compile_fail = r.no_run = true; }), outcome::Passed{});
  run.test(named("nr", [](auto& r) { r.no_run = true; }), outcome::Passed{});
  // An ignored test drops the "should panic" suffix, although its registration asks for one.
  run.test(named("skipped",
                 [](auto& r) {
                   r.ignore = true;
                   r.expect_failure = vorn::ExpectFailure::any();
                 }),
           outcome::Ignored{});
  run.test(named("why",
                 [](auto& r) {
                   r.ignore = true;
                   r.ignore_message = "needs a GPU";
                 }),
           outcome::Ignored{});
  // The name is filled up to the width of 8, so "b" gets seven spaces before the usual separator.
  // The short names above do not set pad_name and stay unpadded.
  run.test(named("b", [](auto& r) { r.pad_name = true; }),
           outcome::Measured{{.median_ns = 1500, .min_ns = 1000, .max_ns = 2000}});
  // Only names marked for padding are padded, and never past their length.
  run.test(named("longer_than_eight", [](auto& r) { r.pad_name = true; }), outcome::Measured{});
  VORN_ASSERT_EQ(run.finish(true),
                 "\nrunning 7 tests\n"
                 "test panics - should panic ... ok\n"
                 "test cf - compile fail ... ok\n"
                 "test nr - compile ... ok\n"
                 "test skipped ... ignored\n"
                 "test why ... ignored, needs a GPU\n"
                 "test b        ... bench:       1,500.00 ns/iter (+/- 1,000.00)\n"
                 "test longer_than_eight ... bench:           0.00 ns/iter (+/- 0.00)\n"
                 "\ntest result: ok. 3 passed; 0 failed; 2 ignored; 2 measured; 0" +
                     kSummaryTail);
}

VORN_TEST(pretty_writes_the_name_when_a_sequential_test_starts) {
  // Drives the writer without Run so the text can be checked between calls. A sequential writer
  // puts the name out before the test runs, so a test that hangs can still be identified.
  StringOutput out;
  auto writer = vorn::runner::make_pretty_writer(out, {});
  VORN_ASSERT(writer->test_started(named("t::hangs")).ok());
  VORN_ASSERT_EQ(out.text, std::string("test t::hangs ... "));
  // The notice repeats the full name and ends the line, because it lands behind the unfinished
  // "test t::hangs ... ".
  VORN_ASSERT(writer->test_running_long(named("t::hangs")).ok());
  VORN_ASSERT_EQ(
      out.text,
      std::string("test t::hangs ... test t::hangs has been running for over 60 seconds\n"));

  StringOutput parallel_out;
  auto parallel = vorn::runner::make_pretty_writer(parallel_out, settings(nullptr, false, 0, true));
  // In a parallel run nothing is written at the start, as lines begun by several tests would run
  // into one another; the name comes with the result.
  VORN_ASSERT(parallel->test_started(named("t::x")).ok());
  VORN_ASSERT_EQ(parallel_out.text, std::string());
}

VORN_TEST(pretty_colours_words_and_times_by_the_limits_of_the_kind) {
  vorn::runner::TimeOptions times;  // unit: 50 ms / 100 ms
  Run run(false, settings(&marked_terminal(), true, 0, true, times));
  run.start(9);
  // One millisecond below the warning limit, so the time is printed without colour.
  run.test(named("fast"), outcome::Passed{}, "", 49ms);
  // A limit counts as reached when the time equals it: 50 ms already gets the warning colour, and
  // 100 ms in the next call the critical one.
  run.test(named("warn"), outcome::Passed{}, "", 50ms);
  run.test(named("critical"), outcome::Failed{}, "", 100ms);
  // The same 500 ms would be critical for a unit test; for an integration test it only just
  // reaches the warning limit.
  run.test(named("integration", [](auto& r) { r.kind = vorn::TestKind::Integration; }),
           outcome::Passed{}, "", 500ms);
  // Tests of unknown kind use fixed limits of 60 s and 120 s, probed here and in the next two
  // calls just below the first and exactly at both.
  run.test(named("unknown", [](auto& r) { r.kind = vorn::TestKind::Unknown; }), outcome::Passed{},
           "", 59999ms);
  run.test(named("unknown_warn", [](auto& r) { r.kind = vorn::TestKind::Unknown; }),
           outcome::Passed{}, "", 60s);
  // The colour of the time does not touch the verdict: past its critical limit this test still
  // reads "ok" and is one of the 6 passed.
  run.test(named("unknown_critical", [](auto& r) { r.kind = vorn::TestKind::Unknown; }),
           outcome::Passed{}, "", 120s);
  run.test(named("skip", [](auto& r) { r.ignore = true; }), outcome::Ignored{});
  run.test(named("bench"), outcome::Measured{});
  VORN_ASSERT_EQ(run.finish(false),
                 "\nrunning 9 tests\n"
                 "test fast ... <2>ok</> <0.049s>\n"
                 "test warn ... <2>ok</><3> <0.050s></>\n"
                 "test critical ... <1>FAILED</><1> <0.100s></>\n"
                 "test integration ... <2>ok</><3> <0.500s></>\n"
                 "test unknown ... <2>ok</> <59.999s>\n"
                 "test unknown_warn ... <2>ok</><3> <60.000s></>\n"
                 "test unknown_critical ... <2>ok</><1> <120.000s></>\n"
                 "test skip ... <3>ignored</>\n"
                 "test bench ... <6>bench</>:           0.00 ns/iter (+/- 0.00)\n"
                 "\nfailures:\n\nfailures:\n    critical\n"
                 "\ntest result: <1>FAILED</>. 6 passed; 1 failed; 1 ignored; 1 measured; 0" +
                     kSummaryTail);
}

VORN_TEST(colour_needs_both_the_wish_and_a_described_terminal) {
  // Each entry lacks one of the two conditions: the first has a terminal but no wish for colour,
  // the second the wish but no terminal.
  const ConsoleSettings plain[] = {
      settings(&marked_terminal(), false, 0, false),
      settings(nullptr, true, 0, false),
  };
  for (const ConsoleSettings& settings : plain) {
    for (bool terse : {false, true}) {
      Run run(terse, settings);
      run.start(1);
      run.test(named("t"), outcome::Passed{});
      // The markers of marked_terminal() all begin with "<" and the ordinary report text has none,
      // so one search finds a colour of any kind.
      VORN_ASSERT_EQ(run.finish(true).find('<'), std::string::npos);
    }
  }
}

VORN_TEST(terse_ends_every_87_results_with_the_progress_count) {
  Run run(true);
  run.start(200);
  // 200 is 87 + 87 + 26: two full lines end with their running count, and the last, partial line
  // gets none.
  for (int i = 0; i < 200; ++i) run.test(named("t"), outcome::Passed{});
  VORN_ASSERT_EQ(run.finish(true),
                 "\nrunning 200 tests\n" + std::string(87, '.') + " 87/200\n" +
                     std::string(87, '.') + " 174/200\n" + std::string(26, '.') +
                     "\ntest result: ok. 200 passed; 0 failed; 0 ignored; 0 measured; 0" +
                     kSummaryTail);
}

VORN_TEST(terse_failure_forces_the_progress_line_and_starts_a_new_one) {
  Run run(true, settings(&marked_terminal(), true, 0, false));
  run.start(7);
  // Three dots leave a line open, so the failure that follows must close it with " 3/7" before it
  // writes its own line.
  for (int i = 0; i < 3; ++i) run.test(named("t::ok"), outcome::Passed{});
  run.test(named("t::bad"), outcome::FailedWithMessage{"x"}, "said\n");
  // Comes straight after another failure, with no open line, so no second progress count is
  // written.
  run.test(named("t::worse"), outcome::Failed{});
  // Opens a new line with "i". The next failure closes it with 6/7: three passed, two failed and
  // one ignored so far.
  run.test(named("t::skip", [](auto& r) { r.ignore = true; }), outcome::Ignored{});
  // The terse writer has no section for exceeded time limits: t::slow is one of the 3 failed but
  // is missing from the closing list of names.
  run.test(named("t::slow"), outcome::TimeLimitExceeded{});
  VORN_ASSERT_EQ(run.finish(false),
                 "\nrunning 7 tests\n"
                 "<2>.</><2>.</><2>.</> 3/7\n"
                 "t::bad --- <1>FAILED</>\n"
                 "t::worse --- <1>FAILED</>\n"
                 "<3>i</> 6/7\n"
                 "t::slow --- <1>FAILED</>\n"
                 "\nfailures:\n\n---- t::bad stdout ----\nsaid\nnote: x\n"
                 "\nfailures:\n    t::bad\n    t::worse\n"
                 "\ntest result: <1>FAILED</>. 3 passed; 3 failed; 1 ignored; 0 measured; 0" +
                     kSummaryTail);
}

VORN_TEST(terse_lists_an_empty_failures_section_for_time_failures_only) {
  Run run(true);
  run.start(1);
  // The only failure is in time_failures, so both failure headings are printed with nothing below
  // them, and the run still fails.
  run.test(named("t::slow"), outcome::TimeLimitExceeded{});
  VORN_ASSERT_EQ(run.finish(false),
                 "\nrunning 1 test\nt::slow --- FAILED\n\nfailures:\n\nfailures:\n"
                 "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0" +
                     kSummaryTail);
}

VORN_TEST(terse_trailer_names_the_one_ignored_test_and_its_reason) {
  const TestRegistration why = named("t::why", [](auto& r) {
    r.ignore = true;
    r.ignore_message = "flaky";
  });
  // A run that consists of one ignored test with a reason ends with a trailer, since a lone "i"
  // would not say which test it was or why.
  Run one(true);
  one.start(1);
  one.test(why, outcome::Ignored{});
  VORN_ASSERT_EQ(
      one.finish(true),
      "\nrunning 1 test\ni\ntest result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 0" +
          kSummaryTail + "test: t::why, ignore_message: flaky\n\n");

  // One ignored test with a reason again, but beside a passing one: the trailer depends on the
  // size of the run, not just on the number ignored.
  Run two(true);
  two.start(2);
  two.test(why, outcome::Ignored{});
  two.test(named("t::a"), outcome::Passed{});
  VORN_ASSERT_EQ(two.finish(true).find("ignore_message"), std::string::npos);

  Run no_reason(true);
  no_reason.start(1);
  no_reason.test(named("t::plain", [](auto& r) { r.ignore = true; }), outcome::Ignored{});
  VORN_ASSERT_EQ(no_reason.finish(true).find("ignore_message"), std::string::npos);
}

// A test that skipped itself shows the reason it gave, also in place of its
// registration's (a marked test run with the ignored ones), and no reason
// when it gave none.
VORN_TEST(a_test_that_skipped_itself_shows_its_own_reason) {
  // Sets a message without setting ignore, which is how a marked test looks when it was run
  // anyway.
  const auto marked = [](auto& r) { r.ignore_message = "marked"; };
  Run pretty(false);
  pretty.start(3);
  pretty.test(named("t::gpu"), outcome::Ignored{"needs 2 GPUs"});
  pretty.test(named("t::marked", marked), outcome::Ignored{"at run time"});
  // An empty reason is not the same as none: Ignored{""} suppresses the registration's "marked",
  // whereas a plain Ignored{} falls back to the registration's message.
  pretty.test(named("t::silent", marked), outcome::Ignored{""});
  VORN_ASSERT_EQ(pretty.finish(true),
                 "\nrunning 3 tests\n"
                 "test t::gpu ... ignored, needs 2 GPUs\n"
                 "test t::marked ... ignored, at run time\n"
                 "test t::silent ... ignored\n"
                 "\ntest result: ok. 0 passed; 0 failed; 3 ignored; 0 measured; 0" +
                     kSummaryTail);

  Run terse(true);
  terse.start(1);
  terse.test(named("t::gpu"), outcome::Ignored{"needs 2 GPUs"});
  VORN_ASSERT_EQ(terse.finish(true),
                 "\nrunning 1 test\ni\ntest result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 0" +
                     kSummaryTail + "test: t::gpu, ignore_message: needs 2 GPUs\n\n");
  // The run holds a single test, so the trailer is missing because of the empty reason and not
  // because of the count.
  Run silent(true);
  silent.start(1);
  silent.test(named("t::silent", marked), outcome::Ignored{""});
  VORN_ASSERT_EQ(silent.finish(true).find("ignore_message"), std::string::npos);
}

VORN_TEST(terse_pads_and_names_benchmarks) {
  // A benchmark gets a full line in place of a single character. The sequential and the parallel
  // writer must give the same text, with the name filled up to 6 characters in both.
  Run sequential(true, settings(nullptr, false, 6, false));
  sequential.start(1);
  sequential.test(named("b", [](auto& r) { r.pad_name = true; }),
                  outcome::Measured{{.median_ns = 2}});
  Run parallel(true, settings(nullptr, false, 6, true));
  parallel.start(1);
  parallel.test(named("b", [](auto& r) { r.pad_name = true; }),
                outcome::Measured{{.median_ns = 2}});
  const std::string expected =
      "\nrunning 1 test\ntest b      ... bench:           2.00 ns/iter (+/- 0.00)\n"
      "\ntest result: ok. 0 passed; 0 failed; 0 ignored; 1 measured; 0" +
      kSummaryTail;
  VORN_ASSERT_EQ(sequential.finish(true), expected);
  VORN_ASSERT_EQ(parallel.finish(true), expected);
}

VORN_TEST(listing_lines_and_totals) {
  // The totals are set by hand and need not match the single test announced, so "m::t: test"
  // appears even in the row with no tests. A count of exactly 1 takes the singular, the blank line
  // before the totals is dropped when both counts are 0, and the terse writer prints no totals.
  struct Case {
    bool terse;
    std::uint64_t tests, benchmarks;
    const char* totals;
  };
  const Case cases[] = {
      {false, 1, 0, "\n1 test, 0 benchmarks\n"},
      {false, 0, 0, "0 tests, 0 benchmarks\n"},
      {false, 2, 1, "\n2 tests, 1 benchmark\n"},
      {false, 0, 3, "\n0 tests, 3 benchmarks\n"},
      {true, 1, 0, ""},
  };
  for (const Case& c : cases) {
    StringOutput out;
    auto writer = c.terse ? vorn::runner::make_terse_writer(out, {})
                          : vorn::runner::make_pretty_writer(out, {});
    VORN_ASSERT(writer->discovery_started().ok());
    VORN_ASSERT(writer->test_discovered(named("m::t"), "test").ok());
    vorn::runner::DiscoveryTally tally;
    tally.tests = c.tests;
    tally.benchmarks = c.benchmarks;
    VORN_ASSERT(writer->discovery_finished(tally).ok());
    VORN_ASSERT_EQ(out.text, "m::t: test\n" + std::string(c.totals));
  }
}

}  // namespace console::writers
