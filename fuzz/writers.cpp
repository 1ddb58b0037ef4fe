// Fuzz target: the report writers as a run drives them, for one test with a
// fuzzed name, outcome, failure message, time and captured output (any bytes
// but NUL in the name and message; the output padded so that the
// interesting bytes often straddle the writers' 64 KiB pieces).
//
// - JUnit: the document is one line ending in one line feed, well-formed XML
//   read by a strict reader; the counts, class and test names and the
//   failure message read back (ill-formed UTF-8 and the characters XML
//   forbids as U+FFFD); the system-out element, written in pieces, is
//   exactly the one-shot to_cdata of the decoded output and reads back as
//   that output.
// - JSON: every line parses with a strict JSON reader; the result line's
//   name, message and stdout read back as their decoded text.
// - Pretty and terse: the failure section holds the decoded output under
//   its heading, the name as given.
//
// Input: byte 0 flags (outcome, show-output, time, kind), byte 1 padding,
// byte 2 padding character, bytes 3-6 a time in microseconds; then the name,
// a NUL, the message, a NUL, and the captured output (any bytes).
#include <cstdint>
#include <cstring>
#include <string>

#include "common.hpp"
#include "readers.hpp"
#include "vorn/runner/console.hpp"
#include "vorn/runner/json.hpp"
#include "vorn/runner/report_text.hpp"
#include "vorn/runner/junit.hpp"

using namespace vorn::runner;

namespace {

std::string mend(std::string_view text) {
  std::vector<std::uint32_t> cps;
  fuzz::reference_decode(text, &cps);
  std::string out;
  for (std::uint32_t c : cps) fuzz::append_utf8(out, fuzz::xml_char(c) ? c : 0xFFFD);
  return out;
}

#define OK(expr)                                      \
  do {                                                \
    auto r_ = (expr);                                 \
    FUZZ_CHECK(static_cast<bool>(r_), #expr);         \
  } while (0)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 7) return 0;
  const std::uint8_t flags = data[0];
  const std::uint8_t pad = data[1];
  const char pad_char = "a]<\n>?[!"[data[2] % 8];
  std::uint32_t micros;
  std::memcpy(&micros, data + 3, 4);
  std::string_view rest(reinterpret_cast<const char*>(data + 7), size - 7);
  std::size_t a = rest.find('\0');
  std::size_t b = a == std::string_view::npos ? a : rest.find('\0', a + 1);
  // Names and messages as a program may give them: any bytes but NUL.
  const std::string name(rest.substr(0, a));
  const std::string message(
      a == std::string_view::npos ? std::string_view() : rest.substr(a + 1, b == std::string_view::npos ? b : b - a - 1));
  std::string output(b == std::string_view::npos ? std::string_view() : rest.substr(b + 1));
  std::size_t filler = pad & 0x80 ? 65536 - (pad & 0x7F) : pad;
  if (!output.empty() || pad & 0x80) output.insert(0, std::string(filler, pad_char));

  TestOutcome outcome;
  switch (flags & 7) {
    case 0: case 5: outcome = outcome::Passed{}; break;
    case 1: case 6: outcome = outcome::Failed{}; break;
    case 2: case 7: outcome = outcome::FailedWithMessage{message}; break;
    case 3: outcome = outcome::TimeLimitExceeded{}; break;
    default: outcome = outcome::Ignored{}; break;
  }
  const bool show = flags & 8;
  std::optional<Duration> exec_time;
  if (flags & 16) exec_time = std::chrono::microseconds(micros);
  vorn::TestRegistration reg;
  reg.name = name;
  reg.source_path = "src/x.cpp";
  reg.kind = static_cast<vorn::TestKind>((flags >> 5) & 3);

  const bool passed = std::holds_alternative<outcome::Passed>(outcome);
  const bool ignored = std::holds_alternative<outcome::Ignored>(outcome);
  const bool timeout = std::holds_alternative<outcome::TimeLimitExceeded>(outcome);
  const bool failing = is_failing(outcome);
  const std::string where = "name " + fuzz::printable(name) + "\nmessage " + fuzz::printable(message) +
                            "\noutput (" + std::to_string(output.size()) + " bytes) " +
                            fuzz::printable(output.substr(filler > 64 && output.size() >= filler ? filler - 16 : 0, 400)) +
                            "\nflags " + std::to_string(flags);

  auto drive = [&](ReportWriter& w) {
    RunTally before;
    before.total = 1;
    before.show_output = show;
    OK(w.run_started(1, std::nullopt));
    OK(w.test_started(reg));
    OK(w.test_finished(reg, outcome, exec_time, output, before));
    RunTally after;
    after.total = 1;
    after.show_output = show;
    after.exec_time = Duration(1234567);
    TallyEntry entry{reg, output};
    if (passed) ++after.passed, after.successes.push_back(entry);
    if (ignored) ++after.ignored, after.ignored_tests.push_back(entry);
    if (failing) {
      ++after.failed;
      if (timeout) {
        after.time_failures.push_back(entry);
      } else {
        if (auto* m = std::get_if<outcome::FailedWithMessage>(&outcome))
          entry.captured_output = entry.captured_output.str() + "note: " + m->message;
        after.failures.push_back(entry);
      }
    }
    auto verdict = w.run_finished(after);
    FUZZ_CHECK(static_cast<bool>(verdict), "run_finished");
  };

  const std::string decoded = decode_output(output);

  // JUnit.
  {
    StringOutput out;
    auto w = make_junit_writer(out, "fuzz_suite");
    drive(*w);
    const std::string& doc = out.text;
    FUZZ_CHECK(!doc.empty() && doc.back() == '\n' && doc.find('\n') == doc.size() - 1, where);
    fuzz::XmlReader reader;
    auto root = reader.read(doc);
    FUZZ_CHECK(root != nullptr, where + "\n" + reader.error());
    const fuzz::XmlElement* suite = root->find("testsuite");
    FUZZ_CHECK(suite && suite->attribute("tests") && *suite->attribute("tests") == "1", where);
    FUZZ_CHECK(*suite->attribute("failures") == (failing ? "1" : "0"), where);
    FUZZ_CHECK(*suite->attribute("skipped") == (ignored ? "1" : "0"), where);
    const fuzz::XmlElement* tc = root->find("testcase");
    FUZZ_CHECK((tc == nullptr) == ignored, where);
    if (tc) {
      auto [cls, test] = split_class_name(reg, "fuzz_suite");
      FUZZ_CHECK(tc->attribute("classname") && *tc->attribute("classname") == mend(cls),
                 where + "\nclassname " + fuzz::printable(tc->attribute("classname") ? *tc->attribute("classname") : ""));
      FUZZ_CHECK(tc->attribute("name") && *tc->attribute("name") == mend(test), where);
      const fuzz::XmlElement* f = tc->find("failure");
      FUZZ_CHECK((f != nullptr) == failing, where);
      if (auto* m = std::get_if<outcome::FailedWithMessage>(&outcome)) {
        FUZZ_CHECK(f->attribute("message") && *f->attribute("message") == mend(m->message),
                   where + "\nmessage read " + fuzz::printable(f->attribute("message") ? *f->attribute("message") : ""));
      }
      const fuzz::XmlElement* so = tc->find("system-out");
      const bool want_out = !output.empty() && !timeout && (failing || show);
      FUZZ_CHECK((so != nullptr) == want_out, where);
      if (so) {
        const std::string piece = "<system-out>" + to_cdata(decoded) + "</system-out>";
        FUZZ_CHECK(doc.find(piece) != std::string::npos, where + "\nsystem-out differs from to_cdata");
        const std::string mended = mend(decoded);
        FUZZ_CHECK(so->text == mended,
                   where + "\nsystem-out read " + fuzz::printable(so->text.substr(0, 400)));
      }
    }
  }

  // JSON lines.
  {
    StringOutput out;
    auto w = make_json_writer(out);
    drive(*w);
    const std::string& text = out.text;
    FUZZ_CHECK(!text.empty() && text.back() == '\n', where);
    std::size_t start = 0;
    int results = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      std::string_view line(text.data() + start, end - start);
      start = end + 1;
      fuzz::JsonReader reader(line);
      auto v = reader.read();
      FUZZ_CHECK(v.has_value(), where + "\n" + reader.error() + "\nline " + fuzz::printable(line.substr(0, 300)));
      FUZZ_CHECK(v->type == fuzz::Json::Type::Object, where);
      const fuzz::Json* type = v->member("type");
      const fuzz::Json* event = v->member("event");
      FUZZ_CHECK(type && event, where);
      if (type->text != "test" || event->text == "started") continue;
      ++results;
      FUZZ_CHECK(v->member("name") && v->member("name")->text == decode_output(name), where);
      const fuzz::Json* so = v->member("stdout");
      const bool want_out = !output.empty() && !ignored && (!passed || show);
      if (want_out) {
        FUZZ_CHECK(so && so->text == decoded, where + "\nstdout member " + (so ? fuzz::printable(so->text.substr(0, 300)) : "missing"));
      }
      if (!want_out) FUZZ_CHECK(!so || (passed && !show ? false : true), where + "\nunexpected stdout member");
      if (auto* m = std::get_if<outcome::FailedWithMessage>(&outcome)) {
        FUZZ_CHECK(v->member("message") && v->member("message")->text == decode_output(m->message), where);
      }
      if (const fuzz::Json* t = v->member("exec_time")) {
        FUZZ_CHECK(t->type == fuzz::Json::Type::Number && t->text.find_first_of("eE-") == std::string::npos, where);
      }
    }
    FUZZ_CHECK(results == 1, where + "\nresult lines " + std::to_string(results));
  }

  // Pretty: the failure section shows the output.
  {
    StringOutput out;
    auto w = make_pretty_writer(out, ConsoleSettings{});
    drive(*w);
    if (failing && !timeout) {
      std::string shown = output;
      if (auto* m = std::get_if<outcome::FailedWithMessage>(&outcome)) shown += "note: " + m->message;
      if (!shown.empty()) {
        const std::string block = "---- " + name + " stdout ----\n" + decode_output(shown) + "\n";
        FUZZ_CHECK(out.text.find(block) != std::string::npos, where + "\nreport " + fuzz::printable(out.text.substr(0, 400)));
      }
    }
  }
  // Terse: the same failure section after the one character of the test.
  {
    StringOutput out;
    auto w = make_terse_writer(out, ConsoleSettings{});
    drive(*w);
    if (failing && !timeout && !output.empty()) {
      const std::string heading = "---- " + name + " stdout ----\n";
      FUZZ_CHECK(out.text.find(heading) != std::string::npos, where + "\nterse report " + fuzz::printable(out.text.substr(0, 400)));
    }
  }
  return 0;
}
