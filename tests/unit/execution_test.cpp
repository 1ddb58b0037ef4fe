// Selection, shuffle, classification, and the run loop driven on small
// hand-built tables with a recording event sink.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <cerrno>
#include <csignal>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "vorn/rt/forced_unwind.hpp"
#include "vorn/rt/print.hpp"
#include "vorn/runner/execution.hpp"
#include "vorn/test.hpp"

namespace runner::execution {

namespace {

using namespace std::chrono_literals;
using vorn::Bencher;
using vorn::ExpectFailure;
using vorn::TestEntry;
using vorn::TestKind;
using vorn::TestRegistration;
using vorn::TestResult;
using vorn::runner::Duration;
using vorn::runner::FinishedTest;
using vorn::runner::IgnoredMode;
using vorn::runner::RunEvent;
using vorn::runner::RunLoopTiming;
using vorn::runner::RunOptions;
using vorn::runner::TestOutcome;
using vorn::runner::TimeOptions;
namespace event = vorn::runner::event;
namespace outcome = vorn::runner::outcome;
namespace rt = vorn::rt;

TestResult passes() { return TestResult::success(); }
// There is no return statement because raise_failure does not come back: it leaves the body as a
// raised failure. The runner reports its text, so a test can look for "boom" in the captured
// output.
TestResult raises() { rt::raise_failure("boom"); }
TestResult returns_failure() { return TestResult::failure("returned a failure"); }
TestResult prints() {
  rt::print_out("to stdout\n");
  rt::print_err("to stderr\n");
  return TestResult::success();
}
#ifndef __SANITIZE_ADDRESS__  // its one user is left out there (below)
// pthread_exit unwinds the thread's stack, so the body neither returns a TestResult nor raises a
// failure, and the runner has to make up a result by itself. The line printed first lets the test
// check that output captured before the exit is kept.
TestResult ends_its_thread() {
  rt::print_out("leaving\n");
  pthread_exit(nullptr);
}
#endif
template <int Ms>
TestResult sleeps() {
  std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
  return TestResult::success();
}

// Sets just the name and the body. The registration otherwise keeps its defaults, so it has no
// source position and expects no failure; tests that need more change the entry afterwards.
TestEntry test(std::string_view name, vorn::TestBody body = &passes) {
  TestEntry e;
  e.registration.name = name;
  e.test = body;
  return e;
}

TestEntry ignored(std::string_view name, vorn::TestBody body = &passes) {
  TestEntry e = test(name, body);
  e.registration.ignore = true;
  return e;
}

// Fills the bench member instead of the test member, and that is how an entry becomes a benchmark.
// The body takes a Bencher, so it cannot be passed through test().
TestEntry bench(std::string_view name, vorn::BenchBody body) {
  TestEntry e;
  e.registration.name = name;
  e.bench = body;
  return e;
}

RunOptions threads(std::uint64_t n) {
  RunOptions o;
  o.test_threads = n;
  return o;
}

// Turns an outcome into a word that can be compared as text. A failure with a message keeps the
// whole message after "failed: ", while a plain failure is the bare word, so a comparison also
// tells these two kinds apart. The last return stands for the time failure, the one kind not
// tested by name.
std::string outcome_word(const TestOutcome& o) {
  if (std::holds_alternative<outcome::Passed>(o)) return "ok";
  if (std::holds_alternative<outcome::Failed>(o)) return "failed";
  if (auto* m = std::get_if<outcome::FailedWithMessage>(&o)) return "failed: " + m->message;
  if (std::holds_alternative<outcome::Ignored>(o)) return "ignored";
  if (std::holds_alternative<outcome::Measured>(o)) return "bench";
  return "time";
}

// Keeps every event; `trace` gives them as one line each.
struct Recorder {
  // Events are kept in the order the runner sent them, and the other members read everything from
  // here. Their position is also what fail_at counts.
  std::vector<RunEvent> events;
  // Fails the sink at this event (0-based), when set.
  std::optional<std::size_t> fail_at;

  // The returned function holds a pointer to this Recorder, so the Recorder must stay in place and
  // outlive every call of the sink. Moving or copying it in the middle of a run would leave the
  // sink writing to the old object.
  vorn::runner::EventSink sink() {
    return [this](RunEvent&& e) -> rt::Result<void> {
      // The number of events kept so far equals the index of the incoming one. With fail_at = 4,
      // events 0 to 3 are stored and the fifth is refused. A refused event is not stored, so the
      // count stays at 4 and a further event would be refused as well.
      if (fail_at && events.size() == *fail_at) return rt::Error{"sink broke", 0};
      events.push_back(std::move(e));
      return {};
    };
  }

  // The pointers lead into events, so they are valid while the Recorder lives and its event list
  // does not grow. Their order is the order of finishing, which equals the table order only when
  // the run makes it so.
  std::vector<const FinishedTest*> finished() const {
    std::vector<const FinishedTest*> out;
    for (const RunEvent& e : events)
      if (auto* f = std::get_if<event::TestFinished>(&e)) out.push_back(&f->test);
    return out;
  }

  // Leaves out durations and captured output, since those vary from run to run; what remains can
  // be compared as one exact string. The number after # is the test id, which shows the place in
  // the selected list even if the tests ran in another order.
  std::string trace() const {
    std::string s;
    for (const RunEvent& e : events) {
      if (auto* f = std::get_if<event::TestsFilteredOut>(&e)) {
        s += "filtered " + std::to_string(f->count) + "\n";
      } else if (auto* sel = std::get_if<event::TestsSelected>(&e)) {
        s += "selected " + std::to_string(sel->count);
        // The seed is written only if the event carries one, so a trace without " seed " also
        // proves that the run was not shuffled.
        if (sel->shuffle_seed) s += " seed " + std::to_string(*sel->shuffle_seed);
        s += "\n";
      } else if (auto* st = std::get_if<event::TestStarted>(&e)) {
        s += "start " + std::string(st->registration.name) + "\n";
      } else if (auto* l = std::get_if<event::TestRunningLong>(&e)) {
        s += "long " + std::string(l->registration.name) + "\n";
      } else if (auto* fin = std::get_if<event::TestFinished>(&e)) {
        s += "finish " + std::string(fin->test.registration.name) + " #" +
             std::to_string(fin->test.test_id) + " " + outcome_word(fin->test.outcome) + "\n";
      }
    }
    return s;
  }
};

// For runs whose sink never fails: an error from execute_run fails the calling test at once. The
// table is taken by value and moved on, so a caller can pass the same const table to several runs.
// A test that needs the error, or its own sink, calls execute_run directly.
Recorder run(const RunOptions& options, std::vector<TestEntry> tests,
             const RunLoopTiming& timing = {}) {
  Recorder r;
  const rt::Result<void> result =
      vorn::runner::execute_run(options, std::move(tests), r.sink(), timing);
  VORN_ASSERT(result.ok());
  return r;
}

// Joins the names in list order and marks an entry with "[i]" if its ignore flag is still set.
// This makes both the order and the clearing of the flag visible in one string.
std::string names_of(const std::vector<TestEntry>& tests) {
  std::string s;
  for (const TestEntry& t : tests) {
    if (!s.empty()) s += ",";
    s += t.registration.name;
    if (t.registration.ignore) s += "[i]";
  }
  return s;
}

}  // namespace

VORN_TEST(selection_applies_filters_skips_expectations_and_ignored_modes) {
  std::vector<TestEntry> table = {test("alpha::one"), test("alpha::two"), test("beta::one"),
                                  ignored("beta::two_ignored"), test("gamma::should_fail")};
  // Index 4 is gamma::should_fail. The name plays no part in excluding it; the expectation set
  // here does.
  table[4].registration.expect_failure = ExpectFailure::any();

  struct Case {
    const char* what;
    RunOptions options;
    const char* expected;
  };
  // Starts from default options, so a case states just what it changes and nothing carries over
  // from the case before.
  const auto with = [](auto change) {
    RunOptions o;
    change(o);
    return o;
  };
  const Case cases[] = {
      {"everything", {}, "alpha::one,alpha::two,beta::one,beta::two_ignored[i],gamma::should_fail"},
      {"filters select the union, in table order",
       with([](RunOptions& o) { o.filters = {"beta", "alpha::one"}; }),
       "alpha::one,beta::one,beta::two_ignored[i]"},
      {"a skip beats a filter",
       with([](RunOptions& o) {
         // As a substring "one" matches alpha::one and beta::one. The skip "beta" then removes the
         // second, which leaves alpha::one.
         o.filters = {"one"};
         o.skip = {"beta"};
       }),
       "alpha::one"},
      {"several skips", with([](RunOptions& o) { o.skip = {"two", "gamma"}; }),
       "alpha::one,beta::one"},
      {"matching is case-sensitive", with([](RunOptions& o) { o.filters = {"ALPHA"}; }), ""},
      {"exact: a part of a name matches nothing",
       with([](RunOptions& o) {
         o.exact = true;
         o.filters = {"alpha"};
       }),
       ""},
      {"exact: the full name matches",
       with([](RunOptions& o) {
         o.exact = true;
         o.filters = {"alpha::two", "beta::one"};
       }),
       "alpha::two,beta::one"},
      {"exact: a name given twice is selected once",
       with([](RunOptions& o) {
         // The result follows the table and not the filter list: beta::one is named first and
         // twice, yet it comes out once and after alpha::one.
         o.exact = true;
         o.filters = {"beta::one", "alpha::one", "beta::one"};
       }),
       "alpha::one,beta::one"},
      {"exact: the start of a name is not the name",
       with([](RunOptions& o) {
         // Both filters are beginnings of beta::two_ignored, the second just one letter short, so
         // a comparison by prefix would wrongly select it.
         o.exact = true;
         o.filters = {"beta::two", "beta::two_ignore"};
       }),
       ""},
      {"exact: a skip drops a name a filter gave",
       with([](RunOptions& o) {
         // "alpha::two" removes its test. "alpha::t" is only part of a name, so in exact mode it
         // removes nothing; it must not disturb the skip beside it either.
         o.exact = true;
         o.filters = {"alpha::one", "alpha::two"};
         o.skip = {"alpha::two", "alpha::t"};
       }),
       "alpha::one"},
      {"exact: the empty filter matches no name",
       with([](RunOptions& o) {
         o.exact = true;
         o.filters = {""};
       }),
       ""},
      {"exact skips need the full name",
       with([](RunOptions& o) {
         // "alpha" is no full name, so both alpha tests stay, while "beta::one" is one and drops
         // out. Without exact, the first skip would have removed the two alpha tests.
         o.exact = true;
         o.skip = {"alpha", "beta::one"};
       }),
       "alpha::one,alpha::two,beta::two_ignored[i],gamma::should_fail"},
      {"expected failures excluded", with([](RunOptions& o) { o.exclude_expect_failure = true; }),
       "alpha::one,alpha::two,beta::one,beta::two_ignored[i]"},
      {"include ignored clears the flag",
       with([](RunOptions& o) { o.ignored_mode = IgnoredMode::Include; }),
       "alpha::one,alpha::two,beta::one,beta::two_ignored,gamma::should_fail"},
      {"only ignored, flag cleared",
       with([](RunOptions& o) { o.ignored_mode = IgnoredMode::Only; }), "beta::two_ignored"},
      {"only ignored after filters",
       with([](RunOptions& o) {
         // The filter and the mode both have to hold. "alpha" keeps two tests, neither of them is
         // ignored, so nothing is left.
         o.ignored_mode = IgnoredMode::Only;
         o.filters = {"alpha"};
       }),
       ""},
  };
  for (const Case& c : cases) {
    // The table is passed as an lvalue here and must come through unchanged, because the copy
    // below and the later cases start from it.
    const std::string got = names_of(vorn::runner::select_tests(c.options, table));
    // The case's description is put on both sides, so that a failing comparison names the case it
    // belongs to.
    VORN_ASSERT_EQ(std::string(c.what) + ": " + got, std::string(c.what) + ": " + c.expected);
    // Selected in place, from a copy of the table: the same.
    std::vector<TestEntry> copy = table;
    const std::string in_place = names_of(vorn::runner::select_tests(c.options, std::move(copy)));
    VORN_ASSERT_EQ(std::string(c.what) + " (in place): " + in_place,
                   std::string(c.what) + " (in place): " + c.expected);
  }
}

VORN_TEST(siphash_matches_the_published_vectors) {
  // The reference key 00 01 .. 0f and messages 00 01 .. (n-1).
  const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  std::string message;
  // The byte at index i has the value i, so one buffer serves for every length: a message of n
  // bytes is its first n bytes, including the zero byte at the front. That is why string_view with
  // an explicit length is used rather than a C string.
  for (int i = 0; i < 64; ++i) message += static_cast<char>(i);
  // The last two arguments are the round counts: 2 per message word and 4 at the end, which is
  // SipHash-2-4. The hash takes its input in words of 8 bytes, so the lengths below cover no
  // bytes, part of a word, exactly one word, one byte short of two, and seven words with 7 bytes
  // over.
  const auto sip24 = [&](std::size_t n) {
    return vorn::runner::siphash(std::string_view(message).substr(0, n), k0, k1, 2, 4);
  };
  VORN_ASSERT_EQ(sip24(0), 0x726fdb47dd0e0e31ULL);
  VORN_ASSERT_EQ(sip24(1), 0x74f839c593dc67fdULL);
  VORN_ASSERT_EQ(sip24(8), 0x93f5f5799a932462ULL);
  VORN_ASSERT_EQ(sip24(15), 0xa129ca6149be45e5ULL);
  VORN_ASSERT_EQ(sip24(63), 0x958a324ceb064572ULL);
  // The same function with 1 and 3 rounds. Checking both variants shows that the round counts are
  // really used and not fixed inside.
  const auto sip13 = [&](std::size_t n) {
    return vorn::runner::siphash(std::string_view(message).substr(0, n), k0, k1, 1, 3);
  };
  VORN_ASSERT_EQ(sip13(0), 0xabac0158050fc4dcULL);
  VORN_ASSERT_EQ(vorn::runner::siphash13("abc"), vorn::runner::siphash("abc", 0, 0, 1, 3));
}

VORN_TEST(shuffle_orders_follow_the_seed_and_the_names) {
  // Puts the names into a table in the order given, shuffles it in place and returns the new order
  // as text. The names are part of the input because they, and not the seed alone, decide the
  // result.
  const auto order = [](std::uint64_t seed, std::vector<std::string_view> names) {
    std::vector<TestEntry> tests;
    for (std::string_view n : names) tests.push_back(test(n));
    vorn::runner::shuffle_order(seed, tests);
    return names_of(tests);
  };
  // These orders are pinned exactly. A change in how the shuffle draws its positions would still
  // give a valid permutation, but a seed noted from an earlier run would no longer bring back the
  // same order.
  VORN_ASSERT_EQ(order(0, {"a", "b", "c"}), std::string("c,b,a"));
  VORN_ASSERT_EQ(order(1, {"a", "b", "c"}), std::string("b,c,a"));
  VORN_ASSERT_EQ(order(42, {"a", "b", "c"}), std::string("a,c,b"));
  // One entry and none at all are the edges of the shuffle: there is nothing to swap, and a loop
  // counting down from size() - 1 would wrap around on an empty list.
  VORN_ASSERT_EQ(order(7, {"only"}), std::string("only"));
  VORN_ASSERT_EQ(order(7, {}), std::string(""));

  // Stable for a seed and a list; a different seed or list reorders.
  std::vector<std::string_view> many = {"m::a", "m::b", "m::c", "m::d", "m::e",
                                        "m::f", "m::g", "m::h", "m::i", "m::j"};
  const std::string first = order(12345, many);
  VORN_ASSERT_EQ(order(12345, many), first);
  VORN_ASSERT_NE(order(12346, many), first);
  std::vector<std::string_view> renamed = many;
  renamed[9] = "m::k";
  VORN_ASSERT_NE(order(12345, renamed), first);
}

VORN_TEST(a_shuffled_run_keeps_the_test_ids_and_announces_the_seed) {
  // One thread makes the trace deterministic, so the start order seen there is the shuffled order
  // itself. Seed 0 turns a,b,c into c,b,a, and the ids 2, 1, 0 still give the places before the
  // shuffle.
  RunOptions o = threads(1);
  o.shuffle_seed = 0;
  const Recorder r = run(o, {test("a"), test("b"), test("c")});
  VORN_ASSERT_EQ(r.trace(), std::string("filtered 0\nselected 3 seed 0\n"
                                        "start c\nfinish c #2 ok\n"
                                        "start b\nfinish b #1 ok\n"
                                        "start a\nfinish a #0 ok\n"));
  // A shuffle flag without a seed draws one from the clock.
  o.shuffle_seed.reset();
  o.shuffle = true;
  const Recorder timed = run(o, {test("a")});
  // Event 0 is the count of filtered tests, so the selection is event 1. Only the presence of the
  // seed can be checked, as its value differs from run to run.
  const auto& selected = std::get<event::TestsSelected>(timed.events[1]);
  VORN_ASSERT(selected.shuffle_seed.has_value());
}

VORN_TEST(classification_follows_the_expectation_table) {
  // The position is spread over three fields, which the message joins as path:line:column, here
  // geometry.cpp:207:8. The registration without a position checks that the " at ..." part then
  // disappears as a whole.
  TestRegistration located;
  located.source_path = "src/lib/geometry.cpp";
  located.start_line = 207;
  located.start_col = 8;
  TestRegistration unlocated;

  const rt::Payload text{.is_text = true, .text = "attempt to multiply with overflow", .type_name = {}};
  // Holds a tab, quotes and a newline, so that the escaping in the mismatch message can be
  // checked: the report must show them as \t, \" and \n and stay on one line.
  const rt::Payload other_text{.is_text = true, .text = "assertion failed\t\"x\"\n", .type_name = {}};
  // A raised value that is not a string. There is no text to search, so an expected substring can
  // never match and the message names the type instead; a plain expectation of failure is still
  // met by it.
  const rt::Payload value{.is_text = false, .text = {}, .type_name = "std::vector<int, std::allocator<int> >"};

  // An empty failure means that the body came back normally. Several cases can point at the same
  // registration, as the loop below works on a copy.
  struct Case {
    ExpectFailure expect;
    const TestRegistration* registration;
    std::optional<rt::Payload> failure;
    const char* expected;
  };
  const Case cases[] = {
      {ExpectFailure::not_expected(), &located, std::nullopt, "ok"},
      {ExpectFailure::not_expected(), &located, text, "failed"},
      {ExpectFailure::not_expected(), &located, value, "failed"},
      {ExpectFailure::any(), &located, text, "ok"},
      {ExpectFailure::any(), &located, value, "ok"},
      {ExpectFailure::any(), &located, std::nullopt,
       "failed: test did not panic as expected at src/lib/geometry.cpp:207:8"},
      {ExpectFailure::any(), &unlocated, std::nullopt, "failed: test did not panic as expected"},
      {ExpectFailure::containing("overflow"), &located, std::nullopt,
       "failed: test did not panic as expected at src/lib/geometry.cpp:207:8"},
      {ExpectFailure::containing("overflow"), &located, text, "ok"},
      {ExpectFailure::containing(""), &located, text, "ok"},
      {ExpectFailure::containing("Overflow"), &located, text,
       "failed: panic did not contain expected string\n"
       "      panic message: \"attempt to multiply with overflow\"\n"
       " expected substring: \"Overflow\""},
      {ExpectFailure::containing("it's \"q\""), &located, other_text,
       "failed: panic did not contain expected string\n"
       "      panic message: \"assertion failed\\t\\\"x\\\"\\n\"\n"
       " expected substring: \"it's \\\"q\\\"\""},
      {ExpectFailure::containing("overflow"), &located, value,
       "failed: expected panic with string value,\n"
       " found non-string value: `std::vector<int, std::allocator<int> >`\n"
       "     expected substring: \"overflow\""},
  };
  for (const Case& c : cases) {
    TestRegistration r = *c.registration;
    r.expect_failure = c.expect;
    // Without time options and a duration no limit applies, so the outcome rests on the
    // expectation and the failure alone.
    const TestOutcome o = vorn::runner::classify_outcome(r, c.failure, std::nullopt, std::nullopt);
    VORN_ASSERT_EQ(outcome_word(o), std::string(c.expected));
  }
}

VORN_TEST(time_limits_turn_only_passes_into_time_failures) {
  TimeOptions enforced;
  enforced.enforce = true;
  // The second value is the one that fails a test: 99 ms is past the first value and still passes,
  // 100 ms does not.
  enforced.unit = {50ms, 100ms};
  enforced.integration = {1s, 2s};
  // The same limits with enforcement off, so that the pair of 150 ms cases differs in nothing but
  // the enforce flag.
  TimeOptions reported = enforced;
  reported.enforce = false;

  // Either half of the timing can be missing: no options means that no limit is known, no duration
  // means that nothing was measured. In both cases a pass stays a pass. The Unknown kind is held
  // to a limit not set here, which fails at 120 s but not at 119 s.
  struct Case {
    TestKind kind;
    ExpectFailure expect;
    bool fails;
    std::optional<TimeOptions> time;
    std::optional<Duration> took;
    const char* expected;
  };
  const Case cases[] = {
      {TestKind::Unit, {}, false, enforced, 150ms, "time"},
      {TestKind::Unit, {}, false, enforced, 100ms, "time"},  // the limit itself counts
      {TestKind::Unit, {}, false, enforced, 99ms, "ok"},
      {TestKind::Unit, {}, false, reported, 150ms, "ok"},
      {TestKind::Unit, {}, false, enforced, std::nullopt, "ok"},
      {TestKind::Unit, {}, false, std::nullopt, 150ms, "ok"},
      {TestKind::Unit, {}, true, enforced, 150ms, "failed"},
      {TestKind::Unit, ExpectFailure::any(), true, enforced, 150ms, "time"},
      {TestKind::Unit, ExpectFailure::any(), false, enforced, 150ms,
       "failed: test did not panic as expected"},
      {TestKind::Integration, {}, false, enforced, 1500ms, "ok"},
      {TestKind::Integration, {}, false, enforced, 2s, "time"},
      {TestKind::Unknown, {}, false, enforced, 119s, "ok"},
      {TestKind::Unknown, {}, false, enforced, 120s, "time"},
  };
  for (const Case& c : cases) {
    TestRegistration r;
    r.kind = c.kind;
    r.expect_failure = c.expect;
    // The expectation is settled first, the time after it. An expected failure counts as a pass
    // and can then become "time" at 150 ms, while an unexpected failure, or an expected one that
    // did not come, keeps its own outcome however long it took.
    std::optional<rt::Payload> failure;
    if (c.fails) failure = rt::Payload{.is_text = true, .text = "x", .type_name = {}};
    VORN_ASSERT_EQ(outcome_word(vorn::runner::classify_outcome(r, failure, c.time, c.took)),
                   std::string(c.expected));
  }
}

VORN_TEST(a_sequential_run_alternates_start_and_finish_and_captures_output) {
  RunOptions o = threads(1);
  // Having time options at all is what makes the runner measure. Their limits play no part in this
  // test.
  o.time_options = TimeOptions{};
  // The ignored entry has a body that raises, so running it by mistake would show up as a failure
  // and not as "ignored".
  std::vector<TestEntry> table = {test("seq::passes"), test("seq::raises", &raises),
                                  test("seq::returns", &returns_failure),
                                  test("seq::prints", &prints), ignored("seq::ignored", &raises)};
  const Recorder r = run(o, table);
  VORN_ASSERT_EQ(r.trace(), std::string("filtered 0\nselected 5\n"
                                        "start seq::passes\nfinish seq::passes #0 ok\n"
                                        "start seq::raises\nfinish seq::raises #1 failed\n"
                                        "start seq::returns\nfinish seq::returns #2 failed\n"
                                        "start seq::prints\nfinish seq::prints #3 ok\n"
                                        "start seq::ignored\nfinish seq::ignored #4 ignored\n"));
  // With one thread the tests finish in table order, so the indexes below are also the positions
  // in the table.
  const auto finished = r.finished();
  // The failure report is captured and names the worker after the test.
  const std::string& report = finished[1]->captured_output;
  VORN_ASSERT(report.starts_with("\nthread 'seq::raises' ("));
  VORN_ASSERT(report.find("boom\n") != std::string::npos);
  // A returned failure message is reported as a raised one would be, at the
  // test's registered position (here it has none).
  const std::string& returned = finished[2]->captured_output;
  VORN_ASSERT(returned.starts_with("\nthread 'seq::returns' ("));
  VORN_ASSERT(returned.find(") panicked:\nreturned a failure\n") != std::string::npos);
  // Both streams go into one capture, in the order they were written.
  VORN_ASSERT_EQ(finished[3]->captured_output, std::string("to stdout\nto stderr\n"));
  // The first four tests ran and have a duration, the two failed ones included. The ignored one
  // never ran, so it has neither a duration nor output.
  for (int i = 0; i < 4; ++i) VORN_ASSERT(finished[i]->exec_time.has_value());
  VORN_ASSERT(!finished[4]->exec_time.has_value());
  VORN_ASSERT_EQ(finished[4]->captured_output, std::string(""));

  // Without time options nothing is timed; without capture nothing is kept.
  o.time_options.reset();
  o.no_capture = true;
  const Recorder plain = run(o, {test("seq::passes")});
  VORN_ASSERT(!plain.finished()[0]->exec_time.has_value());
}

namespace {
std::atomic<int> g_running{0};
std::atomic<int> g_most_running{0};
// Raises the shared maximum to the number of bodies running now. A failed compare_exchange_weak
// loads the current maximum into seen, so the loop ends once this thread has stored its count or
// another has stored one at least as high. The sleep keeps the body in flight long enough for
// others to overlap with it.
TestResult counts_concurrency() {
  const int now = ++g_running;
  int seen = g_most_running.load();
  while (now > seen && !g_most_running.compare_exchange_weak(seen, now)) {
  }
  std::this_thread::sleep_for(20ms);
  --g_running;
  return TestResult::success();
}
}  // namespace

namespace {
// Raised by the sink of the parallel test, once for each finished test, and read by the bodies
// below that wait for their turn.
std::atomic<int> g_reported{0};
// Finishes once `Place` results have been reported: the finishing order is
// the one a test asks for however late a loaded machine starts the threads.
// (Gives up after a minute, so that a loop that waits for the wrong test
// fails instead of hanging.)
template <int Place>
TestResult finishes_in_place() {
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (g_reported.load() < Place && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(1ms);
  return TestResult::success();
}
}  // namespace

VORN_TEST(a_parallel_run_reports_in_finishing_order_with_at_most_n_in_flight) {
  Recorder r;
  // The runner gets a wrapper around this sink, which it calls by reference, so both must live
  // until execute_run is back. Three threads are needed: par::slow waits for the other two, so all
  // three have to be in flight together.
  vorn::runner::EventSink record = r.sink();
  const rt::Result<void> result = vorn::runner::execute_run(
      threads(3),
      {test("par::slow", &finishes_in_place<2>), test("par::middle", &finishes_in_place<1>),
       test("par::fast", &finishes_in_place<0>)},
      [&record](RunEvent&& e) -> rt::Result<void> {
        // The kind must be read before the event is moved into the recorder; afterwards the event
        // may be empty.
        const bool finished = std::holds_alternative<event::TestFinished>(e);
        rt::Result<void> recorded = record(std::move(e));
        // Counted after recording, so a waiting body is let go only when its forerunner is in the
        // trace. fast needs 0 and ends at once, its report makes the count 1 and frees middle, and
        // the next makes it 2 and frees slow.
        if (finished) ++g_reported;
        return recorded;
      });
  VORN_ASSERT(result.ok());
  VORN_ASSERT_EQ(r.trace(), std::string("filtered 0\nselected 3\n"
                                        "start par::slow\nstart par::middle\nstart par::fast\n"
                                        "finish par::fast #2 ok\nfinish par::middle #1 ok\n"
                                        "finish par::slow #0 ok\n"));

  std::vector<TestEntry> many;
  const char* names[] = {"n::0", "n::1", "n::2", "n::3", "n::4", "n::5", "n::6"};
  for (const char* n : names) many.push_back(test(n, &counts_concurrency));
  many.push_back(ignored("n::7"));
  // Threads made here, and made by thread makers.
  for (const bool thread_makers : {false, true}) {
    const Recorder limited = run(threads(2), many, RunLoopTiming{.thread_makers = thread_makers});
    // Replays the events: a start adds one, a finish takes one away. Start, start, finish, start
    // gives 1, 2, 1, 2, so the highest value is 2.
    int in_flight = 0;
    int most = 0;
    for (const RunEvent& e : limited.events) {
      if (std::holds_alternative<event::TestStarted>(e)) most = std::max(most, ++in_flight);
      if (std::holds_alternative<event::TestFinished>(e)) --in_flight;
    }
    // Exactly 2, not at most 2: the runner must also fill the second slot and may not fall back to
    // one test at a time.
    VORN_ASSERT_EQ(most, 2);
    // The bodies' own count has only an upper bound, because on a busy machine two started threads
    // need not overlap. The maximum is not reset between the two rounds, and the same limit holds
    // for both.
    VORN_ASSERT(g_most_running.load() <= 2);
    VORN_ASSERT_EQ(limited.finished().size(), std::size_t{8});
  }
}

namespace {
// Plain variables are enough here: the test writes them before it starts the run, and the bodies
// on the threads made later only read them.
int g_run_nice = 0;
std::uint64_t g_run_slice = 0;
// The calling thread's scheduler slice in nanoseconds (0 where the kernel
// has none to tell).
std::uint64_t own_slice() {
  // Has to match the kernel's sched_attr in the order and width of its fields, as the kernel
  // writes straight into it. The fields add up to 56 bytes without padding, and that size is
  // passed along so that the kernel writes no further. The slice is reported in the runtime field.
  struct {
    std::uint32_t size, policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime, deadline, period;
    std::uint32_t util_min, util_max;
  } attr{};
  // Thread id 0 means the calling thread. A failed call gives 0 as well, so on such a system the
  // comparisons of slices are simply 0 with 0.
  if (::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0) return 0;
  return attr.runtime;
}
// Changes what a thread passes on to the threads it makes: its signal mask
// and its scheduling priority.
TestResult changes_its_thread() {
  // Both settings are inherited when a thread makes another. The nice value is only ever raised,
  // which needs no privilege; lowering it again usually does. So a new test thread cannot just
  // repair what it inherited, it has to be made from a thread that was never changed.
  sigset_t usr2;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  (void)::pthread_sigmask(SIG_BLOCK, &usr2, nullptr);
  (void)::setpriority(PRIO_PROCESS, 0, g_run_nice + 1);
  return TestResult::success();
}
// Compares the three inherited settings with what the test noted before the run. Each failure has
// its own text, which tells what leaked. Passing a null set to pthread_sigmask reads the mask
// without changing it.
TestResult has_the_runs_thread_settings() {
  sigset_t mask;
  (void)::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  if (sigismember(&mask, SIGUSR2) == 1) return TestResult::failure("SIGUSR2 blocked");
  errno = 0;
  if (::getpriority(PRIO_PROCESS, 0) != g_run_nice) return TestResult::failure("other priority");
  // Not the short slice of the run loop and its thread makers.
  if (own_slice() != g_run_slice) return TestResult::failure("other scheduler slice");
  return TestResult::success();
}
}  // namespace

// A test's thread starts as the run's threads do, whatever the tests before
// it or the runner's own threads did to their own threads, however its thread
// is made; and the thread that ran the run loop is as it was before.
VORN_TEST(a_tests_thread_does_not_inherit_what_an_earlier_test_did_to_its_own) {
  errno = 0;
  g_run_nice = ::getpriority(PRIO_PROCESS, 0);
  g_run_slice = own_slice();
  // This test's own thread was made by a run loop too (of the run this test
  // is part of): not with the loop's short slice of 100 us either.
  VORN_ASSERT_NE(g_run_slice, std::uint64_t{100'000});
  // The changing test stands first, so the six checking ones start after it. One of them alone
  // might get a thread whose maker had nothing to do with the changed one.
  std::vector<TestEntry> table = {test("set::changes", &changes_its_thread)};
  const char* names[] = {"set::a", "set::b", "set::c", "set::d", "set::e", "set::f"};
  for (const char* n : names) table.push_back(test(n, &has_the_runs_thread_settings));
  // Mode 1 runs the tests one at a time, mode 2 two at a time on threads the loop makes itself,
  // and mode 3 two at a time on threads made by thread makers.
  for (const int mode : {1, 2, 3}) {
    const Recorder r =
        run(threads(mode == 1 ? 1 : 2), table, RunLoopTiming{.thread_makers = mode == 3});
    VORN_ASSERT_EQ(r.finished().size(), table.size());
    for (const FinishedTest* f : r.finished()) {
      VORN_ASSERT(std::holds_alternative<outcome::Passed>(f->outcome), "{} in mode {}",
                  f->registration.name, mode);
    }
    // Checked after each mode, since the loop ran on this very thread: a short slice left behind
    // would reach the next run and whatever else this thread does.
    VORN_ASSERT_EQ(own_slice(), g_run_slice);
  }
}

namespace {
// The run loop's thread and the priority its test lowers it to (this test's
// own: the tests of this file run side by side).
pid_t g_loop_thread = 0;
// Set before the run starts and then only read, like the thread id above.
int g_loop_nice = 0;
// Lowers the priority of the thread that runs the run loop.
TestResult lowers_the_loops_priority() {
  // On Linux PRIO_PROCESS with a thread id changes that one thread and not the whole process, so a
  // test body can reach the loop's thread from its own.
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(g_loop_thread), g_loop_nice) != 0)
    return TestResult::failure("setpriority failed");
  return TestResult::success();
}
}  // namespace

// The thread that ran the run loop gets its own scheduler slice back at the
// end, and keeps a priority that a test gave it meanwhile.
VORN_TEST(the_run_loops_thread_keeps_what_a_test_did_to_it) {
  errno = 0;
  // A higher nice value means a lower priority, and 19 is the highest there is: 0 becomes 1, while
  // 19 stays 19. Without the cap the comparison at the end would ask for 20, which the kernel
  // never reports.
  g_loop_nice = std::min(::getpriority(PRIO_PROCESS, 0) + 1, 19);
  const std::uint64_t slice = own_slice();
  // The kernel's id of this thread, which is the one that calls execute_run below. setpriority
  // needs this number; a pthread_t would not do.
  g_loop_thread = static_cast<pid_t>(::syscall(SYS_gettid));
  const std::vector<TestEntry> table = {test("loop::lowers", &lowers_the_loops_priority)};
  const Recorder r = run(threads(2), table, RunLoopTiming{.thread_makers = true});
  VORN_ASSERT_EQ(r.finished().size(), std::size_t{1});
  VORN_ASSERT(std::holds_alternative<outcome::Passed>(r.finished()[0]->outcome));
  errno = 0;
  // Linux sets nice value and slice through the same attribute structure. Writing back everything
  // saved before the run would therefore undo the change the test made meanwhile, so the slice has
  // to be restored alongside the current nice value.
  VORN_ASSERT_EQ(::getpriority(PRIO_PROCESS, 0), g_loop_nice);
  VORN_ASSERT_EQ(own_slice(), slice);
}

namespace {
// A handshake in two steps: the test sets the first flag to let the body go, and the body sets the
// second when it is nearly through. The test must wait for the second, or the body could still be
// running while later checks or the end of the process come.
std::atomic<bool> g_abandoned_released{false};
std::atomic<bool> g_abandoned_done{false};
// Runs until the test lets it go, so that it is still in flight when the run
// ends, however slowly the failing test's thread gets going.
TestResult abandoned_sleeper() {
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (!g_abandoned_released.load() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(1ms);
  // By now the run is over and its events have been handed out, so this output and the result
  // after it must not need anything that ended with the run.
  rt::print_out("written after the run ended\n");
  g_abandoned_done = true;
  return TestResult::success();
}
}  // namespace

VORN_TEST(fail_fast_stops_at_the_first_failure_in_both_modes) {
  RunOptions o = threads(1);
  o.fail_fast = true;
  // The ignored entry comes first to show that it does not count as a failure. ff::b is the first
  // real one, so ff::c is never started and has no line in the trace.
  const std::vector<TestEntry> table = {ignored("ff::ignored"), test("ff::a"),
                                        test("ff::b", &raises), test("ff::c")};
  VORN_ASSERT_EQ(run(o, table).trace(),
                 std::string("filtered 0\nselected 4\n"
                             "start ff::ignored\nfinish ff::ignored #0 ignored\n"
                             "start ff::a\nfinish ff::a #1 ok\n"
                             "start ff::b\nfinish ff::b #2 failed\n"));

  // In parallel the run ends without waiting for the test still in flight,
  // whose result is dropped when it comes.
  o.test_threads = 2;
  // The sleeper and the failing test take both slots, so ff::never has to wait for a free one. The
  // failure ends the run before it gets there, and the trace therefore has two starts but a single
  // finish.
  const Recorder r = run(o, {test("ff::sleeper", &abandoned_sleeper), test("ff::fails", &raises),
                             test("ff::never")});
  VORN_ASSERT_EQ(r.trace(), std::string("filtered 0\nselected 3\n"
                                        "start ff::sleeper\nstart ff::fails\n"
                                        "finish ff::fails #1 failed\n"));
  // Must come before the flag is set: it proves that execute_run returned while the sleeper was
  // still running.
  VORN_ASSERT(!g_abandoned_done.load());
  g_abandoned_released = true;
  while (!g_abandoned_done.load()) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(20ms);  // let it send into the closed queue
}

VORN_TEST(a_time_limit_failure_also_stops_a_fail_fast_run) {
  RunOptions o = threads(1);
  o.fail_fast = true;
  TimeOptions t;
  t.enforce = true;
  // A duration equal to the limit already counts as too long, so with a limit of zero any measured
  // pass fails and no body has to sleep. tl::b has no line in the trace, because the time failure
  // of tl::a ends the run.
  t.unit = {0ns, 0ns};
  o.time_options = t;
  VORN_ASSERT_EQ(run(o, {test("tl::a"), test("tl::b")}).trace(),
                 std::string("filtered 0\nselected 2\nstart tl::a\nfinish tl::a #0 time\n"));
}

namespace long_running {

// Shared by both runs of the test below, so it has to be set back to false before each of them.
// Left true, the slow body would not wait for the quick one in the second run.
std::atomic<bool> quick_done{false};

TestResult quick() {
  quick_done.store(true);
  return TestResult::success();
}

// Past the warning only once the quick test is through, so that a quick
// test made and scheduled late on a loaded machine is never taken for a
// long one; the quick one has the whole second to finish.
TestResult slow() {
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (!quick_done.load() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(1ms);
  // Counted from the end of the quick test, so the slow one is in flight for at least 1.5 s, well
  // past the 1 s after which the test below asks for a warning.
  std::this_thread::sleep_for(1500ms);
  return TestResult::success();
}

}  // namespace long_running

VORN_TEST(a_long_running_test_is_reported_once_and_only_in_parallel) {
  const RunLoopTiming warning{.running_long_after = 1s};
  // The quick test first, so that a sequential run never has the slow one
  // wait for it.
  const std::vector<TestEntry> table = {test("long::quick", &long_running::quick),
                                        test("long::slow", &long_running::slow)};
  long_running::quick_done.store(false);
  const std::string trace = run(threads(2), table, warning).trace();
  // The first "long" is the word the trace writes for the event, the second is part of the test's
  // name.
  const std::size_t warned = trace.find("long long::slow\n");
  VORN_ASSERT(warned != std::string::npos);
  // Searching on from one character past the first hit would find a second warning for the same
  // test, so npos means that there was just one.
  VORN_ASSERT_EQ(trace.find("long long::slow\n", warned + 1), std::string::npos);
  VORN_ASSERT(trace.find("start long::slow\n") < warned);
  VORN_ASSERT(warned < trace.find("finish long::slow #0 ok\n"));
  VORN_ASSERT_EQ(trace.find("long long::quick"), std::string::npos);
  long_running::quick_done.store(false);
  const Recorder sequential = run(threads(1), table, warning);
  // The slow test takes its 1.5 s here too. With one thread no warning is sent for either name.
  VORN_ASSERT_EQ(sequential.trace().find("long long"), std::string::npos);
}

VORN_TEST(a_sink_error_ends_the_run_with_that_error) {
  for (std::uint64_t n : {1, 3}) {
    Recorder r;
    // With one thread the events before it are the filtered count, the selection, and the start
    // and finish of err::a, so the error strikes in the middle of the run.
    r.fail_at = 4;  // the second TestStarted
    const rt::Result<void> result = vorn::runner::execute_run(
        threads(n), {test("err::a"), test("err::b"), test("err::c")}, r.sink());
    VORN_ASSERT(!result.ok());
    VORN_ASSERT_EQ(result.error().message, std::string("sink broke"));
    VORN_ASSERT_EQ(r.events.size(), std::size_t{4});
  }
  Recorder early;
  // Fails on the very first event, before any test has been started. The error still has to come
  // out of execute_run, and nothing is recorded.
  early.fail_at = 0;
  VORN_ASSERT(!vorn::runner::execute_run(threads(1), {test("err::a")}, early.sink()).ok());
  VORN_ASSERT(early.events.empty());
}

VORN_TEST(filtered_runs_count_what_was_left_out) {
  RunOptions o = threads(2);
  // Matches no name, so the run is empty but still a success: both counts are sent, and no test
  // event follows.
  o.filters = {"nothing matches"};
  VORN_ASSERT_EQ(run(o, {test("x::a"), test("x::b")}).trace(),
                 std::string("filtered 2\nselected 0\n"));
}

namespace {
std::atomic<std::uint64_t> g_iterations{0};
// Declares 1 MiB per iteration, from which the runner works out the throughput checked later. The
// closure changes an atomic, so each iteration has a visible effect.
TestResult measures(Bencher& b) {
  b.bytes(1 << 20);
  b.iter([] { return g_iterations.fetch_add(1, std::memory_order_relaxed); });
  return TestResult::success();
}
// Has a counter of its own because the test using it asks for exactly one call. Sharing
// g_iterations would break that whenever the measuring benchmark runs at the same time.
std::atomic<std::uint64_t> g_single_calls{0};
TestResult measures_once(Bencher& b) {
  b.iter([] { return g_single_calls.fetch_add(1, std::memory_order_relaxed); });
  return TestResult::success();
}
// Never calls iter, so there is nothing to measure. It still counts as measured, with zeros
// throughout.
TestResult never_measures(Bencher&) { return TestResult::success(); }
// Fails after a complete call of iter, which shows that a failure wins over samples already taken.
TestResult bench_fails(Bencher& b) {
  b.iter([] {});
  rt::raise_failure("bench failed");
}
TestResult bench_returns_a_failure(Bencher&) { return TestResult::failure("bench says no"); }
}  // namespace

VORN_TEST(benchmarks_run_once_as_tests_outside_bench_mode) {
  const Recorder r = run(threads(2), {bench("b::measures", &measures_once), test("b::test")});
  // As a test the benchmark's closure runs exactly once: enough to show that it works, without the
  // time a measurement takes.
  VORN_ASSERT_EQ(g_single_calls.load(), std::uint64_t{1});
  VORN_ASSERT_EQ(r.finished().size(), std::size_t{2});
  for (const FinishedTest* f : r.finished()) {
    VORN_ASSERT_EQ(outcome_word(f->outcome), std::string("ok"));
    VORN_ASSERT(!f->registration.pad_name);
  }
}

VORN_TEST(bench_mode_measures_benchmarks_after_the_tests) {
  RunOptions o = threads(4);
  o.run_benchmarks = true;
  // The two tests are not dropped but reported as ignored, which is why the selection still counts
  // six.
  o.include_tests = false;
  o.shuffle_seed = 0;
  const std::vector<TestEntry> table = {bench("b::a_measures", &measures), test("b::b_test"),
                                        bench("b::c_never", &never_measures),
                                        bench("b::d_fails", &bench_fails), test("b::e_test"),
                                        bench("b::f_returns", &bench_returns_a_failure)};
  const Recorder r = run(o, table);
  // Tests are force-ignored (and shuffled); benchmarks keep their order.
  VORN_ASSERT_EQ(r.trace(), std::string("filtered 0\nselected 6 seed 0\n"
                                        "start b::b_test\nstart b::e_test\n"
                                        "finish b::b_test #1 ignored\n"
                                        "finish b::e_test #4 ignored\n"
                                        "start b::a_measures\nfinish b::a_measures #0 bench\n"
                                        "start b::c_never\nfinish b::c_never #2 bench\n"
                                        "start b::d_fails\nfinish b::d_fails #3 failed\n"
                                        "start b::f_returns\nfinish b::f_returns #5 failed\n"));
  // In order of finishing: 0 and 1 are the ignored tests, 2 to 5 the benchmarks a, c, d and f. The
  // ids in the trace differ from these positions.
  const auto finished = r.finished();
  VORN_ASSERT(!finished[0]->registration.pad_name);
  VORN_ASSERT(finished[2]->registration.pad_name);
  VORN_ASSERT(!finished[2]->exec_time.has_value());
  const auto& s = std::get<outcome::Measured>(finished[2]->outcome).samples;
  VORN_ASSERT(s.min_ns > 0);
  VORN_ASSERT(s.min_ns <= s.median_ns && s.median_ns <= s.max_ns);
  // No sample is below the minimum, so this holds whenever the sum covers 50 samples or more.
  VORN_ASSERT(s.sum_ns >= 50 * s.min_ns);
  // The median is cut to whole nanoseconds before dividing, and the expected value has to do the
  // same. Bytes per nanosecond times 1000 are megabytes per second: a median of 7.9 counts as 7
  // and gives 1048576000 / 7 = 149796571. The max keeps a median below 1 ns from dividing by zero.
  const auto truncated = static_cast<std::uint64_t>(s.median_ns);
  VORN_ASSERT_EQ(s.mb_per_s, (std::uint64_t{1} << 20) * 1000 / std::max<std::uint64_t>(1, truncated));
  const auto& zero = std::get<outcome::Measured>(finished[3]->outcome).samples;
  VORN_ASSERT(zero.median_ns == 0 && zero.min_ns == 0 && zero.max_ns == 0 && zero.sum_ns == 0);
  VORN_ASSERT_EQ(zero.mb_per_s, std::uint64_t{0});
  VORN_ASSERT(finished[4]->captured_output.find("bench failed") != std::string::npos);
  // A returned failure is reported into the benchmark's capture.
  VORN_ASSERT(finished[5]->captured_output.find(") panicked:\nbench says no\n") != std::string::npos);

  // With tests included they run first (in parallel, so in either order),
  // then the benchmarks.
  o.include_tests = true;
  o.shuffle_seed.reset();
  // "b::c" selects b::c_never and "test" the two tests, so three of six remain. Ids are given
  // after filtering: b_test is 0, c_never 1 and e_test 2.
  o.filters = {"b::c", "test"};
  const std::string trace = run(o, table).trace();
  VORN_ASSERT(trace.starts_with("filtered 3\nselected 3\n"));
  // The "ok" in front belongs to whichever test finished last, so the benchmark started only after
  // both tests were through.
  VORN_ASSERT(trace.ends_with("ok\nstart b::c_never\nfinish b::c_never #1 bench\n"));
  VORN_ASSERT(trace.find("finish b::b_test #0 ok\n") != std::string::npos);
  VORN_ASSERT(trace.find("finish b::e_test #2 ok\n") != std::string::npos);
}

// UndefinedBehaviorSanitizer (in the address-sanitizer build) stops the
// process at the runtime boundary's `catch (abi::__forced_unwind&)`, which
// binds a reference to the unwinding's null exception object.
#ifndef __SANITIZE_ADDRESS__
VORN_TEST(a_body_that_ends_its_thread_still_gets_a_result) {
  if (!rt::forced_unwind_passes) VORN_SKIP("pthread_exit cannot pass a catch (...) under libc++abi");
  // Sequential, parallel, and parallel with the tests' threads made by
  // thread makers.
  for (std::uint64_t mode : {1, 2, 3}) {
    // The last two entries show that the run goes on after a thread has ended. That matters with
    // one thread as well: a body run on the loop's own thread would have taken the loop with it.
    std::vector<TestEntry> table = {test("end::exits", &ends_its_thread),
                                    test("end::expected", &ends_its_thread), test("end::after"),
                                    test("end::last")};
    // Ending the thread raises no failure, so it does not meet the expectation either, and this
    // entry must fail like the first.
    table[1].registration.expect_failure = ExpectFailure::any();
    const Recorder r =
        run(threads(mode == 1 ? 1 : 2), table, RunLoopTiming{.thread_makers = mode == 3});
    const std::string trace = r.trace();
    // Single lines are looked up instead of the whole trace, because with two threads the order of
    // the events can vary.
    VORN_ASSERT(trace.find("finish end::exits #0 failed\n") != std::string::npos);
    VORN_ASSERT(trace.find("finish end::expected #1 failed\n") != std::string::npos);
    VORN_ASSERT(trace.find("finish end::after #2 ok\n") != std::string::npos);
    VORN_ASSERT(trace.find("finish end::last #3 ok\n") != std::string::npos);
    for (const FinishedTest* f : r.finished()) {
      if (f->test_id < 2) VORN_ASSERT_EQ(f->captured_output, std::string("leaving\n"));
    }
  }
}
#endif

VORN_TEST(join_worker_catches_an_abnormal_end_after_a_pass) {
  const auto finished_with = [](TestOutcome o) {
    FinishedTest f;
    f.outcome = std::move(o);
    return f;
  };
  const auto abnormal_thread = [] {
    // The thrown int escapes the thread's function. Left uncaught in a plain thread it would end
    // the process; here it has to be kept as an abnormal end that the join can report.
    rt::Result<rt::Thread> t = rt::spawn_thread("join::abnormal", rt::default_stack_size(),
                                                [] { throw 7; });
    VORN_ASSERT(t.ok());
    return std::optional<rt::Thread>(std::move(t).value());
  };

  FinishedTest passed = finished_with(outcome::Passed{});
  std::optional<rt::Thread> worker = abnormal_thread();
  vorn::runner::join_worker(worker, passed);
  // The result was already a pass when the thread ended badly, for instance in a destructor that
  // runs late. The join is the last point where this can be noticed, so it turns the pass into a
  // failure with a message.
  VORN_ASSERT_EQ(outcome_word(passed.outcome), std::string("failed: panicked after reporting success"));

  FinishedTest failed = finished_with(outcome::Failed{});
  worker = abnormal_thread();
  vorn::runner::join_worker(worker, failed);
  // A failure stays as it is, without the message about success, which would be untrue here.
  VORN_ASSERT_EQ(outcome_word(failed.outcome), std::string("failed"));

  FinishedTest no_thread = finished_with(outcome::Passed{});
  // Without a thread there is nothing to join, and the result must come through unchanged.
  std::optional<rt::Thread> none;
  vorn::runner::join_worker(none, no_thread);
  VORN_ASSERT_EQ(outcome_word(no_thread.outcome), std::string("ok"));
}

VORN_TEST(the_result_queue_times_out_and_drops_results_once_closed) {
  vorn::runner::ResultQueue queue;
  // The queue is empty, so receive waits out the 5 ms and returns nothing instead of blocking.
  VORN_ASSERT(!queue.receive(std::chrono::steady_clock::now() + 5ms).has_value());
  FinishedTest f;
  f.test_id = 9;
  queue.send(f);
  // No deadline means waiting as long as it takes. The result is already there, so this returns at
  // once; on an empty queue with no sender it would hang.
  VORN_ASSERT_EQ(queue.receive(std::nullopt)->test_id, std::uint64_t{9});
  // One result is sent before the close and one after it, and neither can be received: closing
  // also discards what was still waiting. A deadline of now makes the last receive a mere look at
  // the queue.
  queue.send(f);
  queue.close();
  queue.send(f);
  VORN_ASSERT(!queue.receive(std::chrono::steady_clock::now()).has_value());
}

}  // namespace runner::execution
