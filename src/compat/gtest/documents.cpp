// GoogleTest's listing and JSON documents, field for field and byte for
// byte as GoogleTest 1.12 writes them for the same suite (its escapes
// included: in JSON, each byte past ASCII is "\u00XX" of its own, so UTF-8
// text reads as Latin-1 there, as it does from a GoogleTest build).
#include "documents.hpp"

#include <ctime>
#include <sstream>

namespace testing::internal {
namespace {

// Builds GoogleTest-style documents as strings: a listing of the test table in XML or JSON, and
// the JSON report of a finished run. listing_document parses the optional filter and picks a
// renderer; json_run_document counts the reportable tests, then writes run, suites and tests in
// that order. All JSON goes through the append-only Json writer, whose depth and comma state
// require calls in document order and a close for each open. Its string members take finished
// JSON, so plain text must pass through json_text first.
std::string json_text(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += "\\/"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20 || byte >= 0x80) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// An attribute value; a control character XML cannot hold is left out.
std::string xml_attribute(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\n': out += "&#x0A;"; break;
      case '\r': out += "&#x0D;"; break;
      case '\t': out += "&#x09;"; break;
      default:
        // The cast keeps the bytes of UTF-8 text, which would compare below 0x20 where char is
        // signed and be dropped.
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
  }
  return out + "\"";
}

// "2026-12-21T04:35:12Z", from the local time, as GoogleTest writes it.
std::string timestamp(std::int64_t ms) {
  // Whole seconds only: 1999 ms counts as second 1.
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  // Still a quoted string, so the document stays valid JSON when the time cannot be converted.
  if (::localtime_r(&seconds, &local) == nullptr) return "\"\"";
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "\"%Y-%m-%dT%H:%M:%SZ\"", &local);
  return std::string(text, n);
}

// "1.234s", "0s".
std::string duration(std::int64_t ms) {
  std::ostringstream out;
  // The stream's default precision is six significant digits: 1500 gives "1.5s", but 1234567 gives
  // "1234.57s".
  out << static_cast<double>(ms) * 1e-3 << "s";
  return json_text(out.str());
}

// Writes GoogleTest's JSON layout: two spaces a level, one member a line.
class Json {
 public:
  // Resetting first_ keeps the comma away from the first member inside the new bracket.
  void open(char bracket) { text_ += bracket; ++depth_; first_ = true; }
  // Members end without a line feed, so one is added before the bracket; an empty array gets two,
  // which leaves a blank line in it. first_ becomes false because the closed value is itself a
  // member of the level outside.
  void close(char bracket, bool empty = false) {
    --depth_;
    text_ += empty ? "\n\n" : "\n";
    indent();
    text_ += bracket;
    first_ = false;
  }
  // The next member or element, with its name (none in an array).
  void next(std::string_view name = {}) {
    // The comma is written ahead of a member, not after it, so the last one needs no special case.
    if (!first_) text_ += ',';
    text_ += '\n';
    indent();
    if (!name.empty()) text_ += json_text(name) + ": ";
    first_ = false;
  }
  // The value is appended as it stands; the caller quotes and escapes it.
  void member(std::string_view name, const std::string& value) {
    next(name);
    text_ += value;
  }
  // A literal 0 lands here and not in the string overload, since int to long long is a standard
  // conversion and ranks above building a std::string.
  void member(std::string_view name, long long value) { member(name, std::to_string(value)); }
  // Written straight into the object now open, beside its fixed members, with each value as a JSON
  // string.
  void properties(const Properties& properties) {
    for (const auto& [key, value] : properties) member(key, json_text(value));
  }
  // A test's "failures" array, one object for each failure's text.
  void failures(const std::vector<std::string>& texts) {
    next("failures");
    open('[');
    for (const std::string& text : texts) {
      next();
      open('{');
      member("failure", json_text(text));
      member("type", json_text(""));
      close('}');
    }
    close(']');
  }
  std::string done() { return text_ + "\n"; }

 private:
  // depth_ must not be negative here: the cast would turn it into a huge count.
  void indent() { text_.append(static_cast<std::size_t>(2 * depth_), ' '); }
  std::string text_;
  int depth_ = 0;
  bool first_ = true;
};

// Unlike xml_parameters, which gives at most one parameter with the value first, this writes both
// when both are set.
void json_parameters(Json& json, const TestDescriptor& descriptor) {
  if (descriptor.has_value_param) json.member("value_param", json_text(descriptor.value_param));
  if (descriptor.has_type_param) json.member("type_param", json_text(descriptor.type_param));
}

std::string xml_parameters(const TestDescriptor& descriptor) {
  if (descriptor.has_value_param) return " value_param=" + xml_attribute(descriptor.value_param);
  if (descriptor.has_type_param) return " type_param=" + xml_attribute(descriptor.type_param);
  return "";
}

bool listed(const TestRecord& test, const std::optional<GtestFilter>& filter) {
  return !filter || filter->matches(test.full_name);
}

std::string xml_listing(const TestTable& table, const std::optional<GtestFilter>& filter) {
  // This total is the whole table's, filter or not; the count on each suite covers just its listed
  // tests.
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites tests=\"" +
                    std::to_string(table.tests.size()) + "\" name=\"AllTests\">\n";
  for (const SuiteRecord& suite : table.suites) {
    // Gathered apart from out because the suite's opening tag, which comes first, needs the count.
    std::string tests;
    std::size_t count = 0;
    for (const TestRecord* test : suite.tests) {
      if (!listed(*test, filter)) continue;
      ++count;
      tests += "    <testcase name=" + xml_attribute(test->descriptor.name) +
               xml_parameters(test->descriptor) + " file=" + xml_attribute(test->descriptor.file) +
               " line=\"" + std::to_string(test->descriptor.line) + "\" />\n";
    }
    // A suite with no listed test is still written, with a count of 0.
    out += "  <testsuite name=" + xml_attribute(suite.name) + " tests=\"" + std::to_string(count) +
           "\">\n" + tests + "  </testsuite>\n";
  }
  return out + "</testsuites>\n";
}

std::string json_listing(const TestTable& table, const std::optional<GtestFilter>& filter) {
  Json json;
  json.open('{');
  json.member("tests", static_cast<long long>(table.tests.size()));
  json.member("name", json_text("AllTests"));
  json.next("testsuites");
  json.open('[');
  for (const SuiteRecord& suite : table.suites) {
    json.next();
    json.open('{');
    json.member("name", json_text(suite.name));
    long long count = 0;
    // A pass of its own, since the count goes out before the array and the writer cannot go back.
    for (const TestRecord* test : suite.tests) count += listed(*test, filter);
    json.member("tests", count);
    json.next("testsuite");
    json.open('[');
    for (const TestRecord* test : suite.tests) {
      if (!listed(*test, filter)) continue;
      json.next();
      json.open('{');
      json.member("name", json_text(test->descriptor.name));
      json_parameters(json, test->descriptor);
      json.member("file", json_text(test->descriptor.file));
      json.member("line", test->descriptor.line);
      json.close('}');
    }
    json.close(']', count == 0);
    json.close('}');
  }
  json.close(']', table.suites.empty());
  json.close('}');
  return json.done();
}

}  // namespace

std::string listing_document(OutputFormat format, const TestTable& table,
                             const std::optional<std::string>& filter) {
  // Parsed once for the whole listing; left empty, it lets every test through.
  std::optional<GtestFilter> parsed;
  if (filter) parsed.emplace(*filter);
  return format == OutputFormat::xml ? xml_listing(table, parsed) : json_listing(table, parsed);
}

std::string json_run_document(const TestTable& table, const RunRecord& run) {
  long long tests = 0, failures = 0, disabled = 0;
  for (const TestRecord& test : table.tests) {
    // The same condition guards the suite counts and the test objects below; they must change
    // together or the totals will not match the entries.
    if (!test.outcome.reportable) continue;
    ++tests;
    failures += test.outcome.failed;
    disabled += test.disabled;
  }
  Json json;
  json.open('{');
  json.member("tests", tests);
  json.member("failures", failures);
  json.member("disabled", disabled);
  json.member("errors", 0);
  json.member("timestamp", timestamp(run.start_ms));
  json.member("time", duration(run.elapsed_ms));
  json.properties(run.properties);
  json.member("name", json_text("AllTests"));
  json.next("testsuites");
  json.open('[');
  bool any_suite = false;
  for (const SuiteRecord& suite : table.suites) {
    long long suite_tests = 0, suite_failures = 0, suite_disabled = 0;
    // Tests run in parallel: the suite spans from its first test's start to
    // its last one's end.
    std::int64_t first = 0, last = 0;
    for (const TestRecord* test : suite.tests) {
      const TestOutcome& outcome = test->outcome;
      if (!outcome.reportable) continue;
      ++suite_tests;
      suite_failures += outcome.failed;
      suite_disabled += test->disabled;
      // A test that did not run is counted but has no times to widen the span with.
      if (!outcome.ran) continue;
      // 0 stands for "no start seen yet". Tests starting at 1000 for 50 ms and at 1020 for 100 ms
      // give first 1000 and last 1120, so the suite's time is "0.12s". If none ran, both stay 0
      // and the time is "0s".
      if (first == 0 || outcome.start_ms < first) first = outcome.start_ms;
      if (outcome.start_ms + outcome.duration_ms > last) last = outcome.start_ms + outcome.duration_ms;
    }
    // Unlike the listing, the report leaves out a suite with nothing to show. This also means the
    // "testsuite" array below is never empty.
    if (suite_tests == 0) continue;
    any_suite = true;
    json.next();
    json.open('{');
    json.member("name", json_text(suite.name));
    json.member("tests", suite_tests);
    json.member("failures", suite_failures);
    json.member("disabled", suite_disabled);
    json.member("errors", 0);
    json.member("timestamp", timestamp(first));
    json.member("time", duration(last - first));
    json.properties(suite.properties);
    json.next("testsuite");
    json.open('[');
    for (const TestRecord* test : suite.tests) {
      const TestOutcome& outcome = test->outcome;
      if (!outcome.reportable) continue;
      json.next();
      json.open('{');
      json.member("name", json_text(test->descriptor.name));
      json_parameters(json, test->descriptor);
      json.member("file", json_text(test->descriptor.file));
      json.member("line", test->descriptor.line);
      // A test --gtest_fail_fast left out is skipped, a disabled one
      // suppressed.
      const bool suppressed = !outcome.ran && test->disabled;
      json.member("status", json_text(suppressed ? "NOTRUN" : "RUN"));
      // A failed test is "COMPLETED" too, unless it was also skipped; failure shows in the
      // "failures" array, which is written only when there are texts.
      json.member("result", json_text(suppressed                         ? "SUPPRESSED"
                                      : !outcome.ran || outcome.skipped ? "SKIPPED"
                                                                        : "COMPLETED"));
      json.member("timestamp", timestamp(outcome.start_ms));
      json.member("time", duration(outcome.duration_ms));
      json.member("classname", json_text(suite.name));
      json.properties(outcome.properties);
      if (!outcome.failures.empty()) json.failures(outcome.failures);
      json.close('}');
    }
    json.close(']');
    json.close('}');
  }
  // GoogleTest's suite of the failures outside every test: one nameless
  // test holding them and the run's properties.
  if (!run.failures.empty()) {
    any_suite = true;
    json.next();
    json.open('{');
    json.member("name", json_text("NonTestSuiteFailure"));
    json.member("tests", 1);
    // Stays 1 however many texts run.failures holds, because they all belong to the single test
    // written below.
    json.member("failures", 1);
    json.member("disabled", 0);
    json.member("skipped", 0);
    json.member("errors", 0);
    json.member("time", duration(0));
    json.member("timestamp", timestamp(run.start_ms));
    json.next("testsuite");
    json.open('[');
    json.next();
    json.open('{');
    json.member("name", json_text(""));
    json.member("status", json_text("RUN"));
    json.member("result", json_text("COMPLETED"));
    json.member("timestamp", timestamp(run.start_ms));
    json.member("time", duration(0));
    json.member("classname", json_text(""));
    json.properties(run.properties);
    json.failures(run.failures);
    json.close('}');
    json.close(']');
    json.close('}');
  }
  // any_suite, not table.suites.empty(), decides the blank-line form: suites may all have been
  // left out, or the one for failures outside tests may stand alone.
  json.close(']', !any_suite);
  json.close('}');
  return json.done();
}

}  // namespace testing::internal
