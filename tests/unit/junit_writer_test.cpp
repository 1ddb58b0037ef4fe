// The JUnit document, written into a string.
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "vorn/runner/report_text.hpp"
#include "vorn/runner/junit.hpp"
#include "vorn/test.hpp"

namespace junit::writer {

namespace {

using namespace std::chrono_literals;
using vorn::TestKind;
using vorn::TestRegistration;
using vorn::runner::Duration;
using vorn::runner::OutputStream;
using vorn::runner::RunTally;
using vorn::runner::TestOutcome;
namespace outcome = vorn::runner::outcome;
namespace rt = vorn::rt;

// Keeps every write apart; fails from the `fail_at`-th write on.
class PieceOutput final : public OutputStream {
 public:
  // A refused piece is not stored, so the count stays at `fail_at` and later writes fail as well:
  // 0 refuses the first write, 2 lets two through.
  rt::Result<void> write(std::string_view text) override {
    if (pieces.size() >= fail_at) return rt::Error{"No space left on device (os error 28, ENOSPC)", 28};
    pieces.emplace_back(text);
    return {};
  }
  // Goes through write(), so that whole and plain writes share one list, in order, and one point
  // of failure.
  rt::Result<void> write_whole(std::string_view text) override {
    ++whole_writes;
    return write(text);
  }
  rt::Result<void> flush() override {
    ++flushes;
    return {};
  }

  std::string text() const {
    std::string all;
    for (const std::string& p : pieces) all += p;
    return all;
  }

  std::vector<std::string> pieces;
  int whole_writes = 0;
  int flushes = 0;
  std::size_t fail_at = SIZE_MAX;
};

struct Fixture {
  PieceOutput out;
  // "shop" becomes the class name of a test whose name has no "::", as root_level in
  // every_element_form shows. The writer is made from `out`, which must therefore be declared
  // first.
  std::unique_ptr<vorn::runner::ReportWriter> writer = vorn::runner::make_junit_writer(out, "shop");
  RunTally tally;

  void finished(const TestRegistration& r, TestOutcome o, std::optional<Duration> time = std::nullopt,
                std::string output = "") {
    VORN_ASSERT(writer->test_started(r).ok());
    VORN_ASSERT(writer->test_finished(r, o, time, output, tally).ok());
  }

  std::string finish(bool expect_ok) {
    auto verdict = writer->run_finished(tally);
    VORN_ASSERT(verdict.ok());
    VORN_ASSERT_EQ(verdict.value(), expect_ok);
    const std::string doc = out.text();
    // The first line feed must be the last byte of the document, so line feeds in messages and
    // outputs have to arrive as "&#xA;".
    VORN_ASSERT_EQ(doc.find('\n'), doc.size() - 1);
    return doc;
  }
};

constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";
constexpr std::string_view kEnd = "<system-out/><system-err/></testsuite></testsuites>\n";

// The counts follow the order of the attributes, failures first; being of one type, exchanged
// arguments would still compile. The space before ">" is part of the form compared.
std::string suite(std::uint64_t failures, std::uint64_t tests, std::uint64_t skipped) {
  return std::string(kDeclaration) +
         R"(<testsuites><testsuite name="test" package="test" id="0" errors="0" failures=")" +
         std::to_string(failures) + "\" tests=\"" + std::to_string(tests) + "\" skipped=\"" +
         std::to_string(skipped) + "\" >";
}

TestRegistration named(std::string_view name, TestKind kind = TestKind::Unit) {
  TestRegistration r;
  r.name = name;
  r.kind = kind;
  return r;
}

}  // namespace

VORN_TEST(plain_run_of_one_test) {
  Fixture f;
  const TestRegistration r = named("tests::patch_grid_uses_valid_convolution_extent");
  f.tally.total = 1;
  VORN_ASSERT(f.writer->run_started(1, 77).ok());
  VORN_ASSERT_EQ(f.out.text(), kDeclaration);  // no line feed, no seed
  VORN_ASSERT_EQ(f.out.whole_writes, 1);       // on the output at once
  f.finished(r, outcome::Passed{});
  // The results have to wait: the suite element that goes ahead of them carries counts known only
  // once the run ends.
  VORN_ASSERT_EQ(f.out.pieces.size(), 1u);  // nothing while tests run
  f.tally.passed = 1;
  VORN_ASSERT_EQ(f.finish(true),
                 R"(<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite name="test" package="test" id="0" errors="0" failures="0" tests="1" skipped="0" ><testcase classname="tests" name="patch_grid_uses_valid_convolution_extent" time="0"/><system-out/><system-err/></testsuite></testsuites>)"
                 "\n");
}

VORN_TEST(every_element_form) {
  Fixture f;
  // The 9 announced here differs from the total of 10 set below, and the document shows 10: the
  // suite's counts come from the tally given to run_finished.
  VORN_ASSERT(f.writer->run_started(9, std::nullopt).ok());
  f.finished(named("m::quiet"), outcome::Passed{}, 1500ms);
  f.finished(named("m::chatty"), outcome::Passed{}, 2s, "hidden\n");
  f.finished(named("m::failed"), outcome::Failed{}, 250us, "line 1\nline 2\n");
  // With no time given the attribute is still written, as 0; with no output there is no system-out
  // element.
  f.finished(named("m::silent_failure"), outcome::Failed{});
  // Message and output need different escapes. In the attribute the quote, "&", "<" and the line
  // feed become references while ">" stays; in CDATA the "]]>" is split over two sections.
  f.finished(named("m::wrong"), outcome::FailedWithMessage{"a \"b\" & <c>\nd"}, std::nullopt, "x]]>y");
  // Unlike the other failures, an exceeded time limit drops the output, and the failure type
  // becomes "timeout".
  f.finished(named("m::slow"), outcome::TimeLimitExceeded{}, 101ms, "never shown");
  TestRegistration skipped = named("m::skipped");
  // An ignored test gets no testcase element; it shows just in the suite's skipped count.
  skipped.ignore = true;
  f.finished(skipped, outcome::Ignored{});
  f.finished(named("root_level"), outcome::Passed{});
  TestRegistration bench = named("b::sum");
  // The time is sum_ns as given, the class gains the prefix "benchmark::", and the element closes
  // with a space before "/>".
  f.finished(bench, outcome::Measured{{.median_ns = 5, .min_ns = 1, .max_ns = 9, .sum_ns = 1234.5}});
  // An integration test keeps its full name, "::" included, under the fixed class "integration".
  const TestRegistration integration = named("suite::case", TestKind::Integration);
  f.finished(integration, outcome::Failed{});
  // 3 passed, 5 failed, 1 ignored and 1 measured make up the 10 tests finished above; the exceeded
  // time limit counts as failed.
  f.tally.total = 10;
  f.tally.passed = 3;
  f.tally.failed = 5;
  f.tally.ignored = 1;
  f.tally.measured = 1;
  VORN_ASSERT_EQ(
      f.finish(false),
      suite(5, 10, 1) +
          R"(<testcase classname="m" name="quiet" time="1.5"/>)"
          R"(<testcase classname="m" name="chatty" time="2"/>)"
          R"(<testcase classname="m" name="failed" time="0.00025"><failure type="assert"/><system-out><![CDATA[line 1]]>&#xA;<![CDATA[line 2]]>&#xA;<![CDATA[]]></system-out></testcase>)"
          R"(<testcase classname="m" name="silent_failure" time="0"><failure type="assert"/></testcase>)"
          R"(<testcase classname="m" name="wrong" time="0"><failure message="a &quot;b&quot; &amp; &lt;c>&#xA;d" type="assert"/><system-out><![CDATA[x]]]]><![CDATA[>y]]></system-out></testcase>)"
          R"(<testcase classname="m" name="slow" time="0.101"><failure type="timeout"/></testcase>)"
          R"(<testcase classname="shop" name="root_level" time="0"/>)"
          R"(<testcase classname="benchmark::b" name="sum" time="1234.5" />)"
          R"(<testcase classname="integration" name="suite::case" time="0"><failure type="assert"/></testcase>)" +
          std::string(kEnd));
}

VORN_TEST(show_output_adds_passing_output) {
  Fixture f;
  f.tally.show_output = true;
  VORN_ASSERT(f.writer->run_started(2, std::nullopt).ok());
  // Two bytes become U+FFFD for different reasons: \x1b is a character XML 1.0 does not allow, and
  // \xff is not valid UTF-8. The "[0m" between them stays as text.
  f.finished(named("m::chatty"), outcome::Passed{}, std::nullopt, "hi\x1b[0m\xff");
  f.finished(named("m::quiet"), outcome::Passed{}, std::nullopt, "");
  f.tally.total = 2;
  f.tally.passed = 2;
  VORN_ASSERT_EQ(f.finish(true),
                 suite(0, 2, 0) +
                     "<testcase classname=\"m\" name=\"chatty\" time=\"0\"><system-out><![CDATA[hi"
                     "\xef\xbf\xbd[0m\xef\xbf\xbd]]></system-out></testcase>"
                     R"(<testcase classname="m" name="quiet" time="0"/>)" +
                     std::string(kEnd));
}

// After a run stopped early the suite still counts every selected test.
VORN_TEST(early_stop_keeps_the_selected_count) {
  Fixture f;
  VORN_ASSERT(f.writer->run_started(4, std::nullopt).ok());
  f.finished(named("a::first"), outcome::Failed{});
  f.tally.total = 4;
  f.tally.failed = 1;
  VORN_ASSERT_EQ(f.finish(false),
                 suite(1, 4, 0) +
                     R"(<testcase classname="a" name="first" time="0"><failure type="assert"/></testcase>)" +
                     std::string(kEnd));
  VORN_ASSERT_EQ(f.out.flushes, 0);
}

VORN_TEST(empty_run) {
  Fixture f;
  VORN_ASSERT(f.writer->run_started(0, std::nullopt).ok());
  // Filtered tests have no attribute of their own and must not slip into the tests or skipped
  // counts. A run of no tests still passes.
  f.tally.filtered_out = 3;
  VORN_ASSERT_EQ(f.finish(true), suite(0, 0, 0) + std::string(kEnd));
}

VORN_TEST(listing_is_refused_without_output) {
  Fixture f;
  VORN_ASSERT(!f.writer->discovery_started().ok());
  VORN_ASSERT(!f.writer->test_discovered(named("a"), "test").ok());
  VORN_ASSERT(!f.writer->discovery_finished({}).ok());
  // `pieces` takes whole writes too, so its being empty shows that not even the declaration went
  // out.
  VORN_ASSERT(f.out.pieces.empty());
}

// Large output goes out in bounded pieces that together are exactly the
// CDATA form of the decoded output.
VORN_TEST(large_output_is_written_in_pieces) {
  // The fixed seed gives the same output on each run, so a failure can be repeated. The fragments
  // join into awkward sequences, such as "]" before "]]>", or "\xe2\x82", a euro sign without its
  // last byte, before anything else.
  std::mt19937_64 random(99);
  const std::string_view alphabet[] = {"]", "]]>", "<", "<?", "\n", "a", "\xc3\xa9", "\xe2\x82\xac",
                                       "\xff", "\xe2\x82", "\x1b", "<![CDATA[", "\r"};
  std::string output;
  while (output.size() < 600000) output.append(alphabet[random() % std::size(alphabet)]);

  Fixture f;
  VORN_ASSERT(f.writer->run_started(1, std::nullopt).ok());
  f.finished(named("m::big"), outcome::Failed{}, std::nullopt, output);
  f.tally.total = 1;
  f.tally.failed = 1;
  const std::string doc = f.finish(false);

  // Here the output is decoded and turned into CDATA in one go. The writer works in parts, so a
  // cut that damaged a UTF-8 character or a "]]>" would show as a difference.
  const std::string expected = suite(1, 1, 0) +
                               R"(<testcase classname="m" name="big" time="0"><failure type="assert"/>)" +
                               "<system-out>" +
                               vorn::runner::to_cdata(vorn::runner::decode_output(output)) +
                               "</system-out></testcase>" + std::string(kEnd);
  VORN_ASSERT(doc == expected);  // too long to show on a mismatch
  VORN_ASSERT(f.out.pieces.size() > 10);
  VORN_ASSERT(f.out.flushes > 0);  // the one-line document is never held whole
  // The limit applies to the escaped text, which can be much longer than the output: one line feed
  // may take the 17 bytes of "]]>&#xA;<![CDATA[".
  for (const std::string& piece : f.out.pieces) VORN_ASSERT(piece.size() < 2 * 1024 * 1024);
}

VORN_TEST(stream_errors_are_returned) {
  Fixture f;
  f.out.fail_at = 0;
  auto started = f.writer->run_started(1, std::nullopt);
  VORN_ASSERT(!started.ok());
  VORN_ASSERT_EQ(started.error().os_code, 28);

  Fixture g;
  g.out.fail_at = 2;  // the declaration and the suite element get through
  VORN_ASSERT(g.writer->run_started(1, std::nullopt).ok());
  // Succeeds although few writes are left, because a result writes nothing before run_finished.
  g.finished(named("a::b"), outcome::Passed{});
  g.tally.total = g.tally.passed = 1;
  // Called directly, since finish() asserts success. The third piece is refused, and the stream's
  // own error must come back in place of a verdict.
  auto finished = g.writer->run_finished(g.tally);
  VORN_ASSERT(!finished.ok());
  VORN_ASSERT_EQ(finished.error().message, "No space left on device (os error 28, ENOSPC)");
  VORN_ASSERT_EQ(g.out.pieces.size(), 2u);
}

}  // namespace junit::writer
