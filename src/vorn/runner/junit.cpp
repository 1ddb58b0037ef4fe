// The JUnit XML report. The suite element carries the totals, so the cases
// are kept until the run ends; the document is then written piece by piece,
// on one line, with one line feed at its end.
#include "vorn/runner/junit.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "vorn/rt/text.hpp"
#include "vorn/runner/report_text.hpp"

namespace vorn::runner {

namespace {


// The length of a character that XML 1.0 does not allow anywhere (not even
// as a reference) starting at `text[i]`, or 0. Tab, line feed and carriage
// return are allowed; U+FFFE and U+FFFF are not.
std::size_t forbidden_xml_char(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x20) return (b == '\t' || b == '\n' || b == '\r') ? 0 : 1;
  if (b == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF) {
    const auto c = static_cast<unsigned char>(text[i + 2]);
    if (c == 0xBE || c == 0xBF) return 3;
  }
  return 0;
}

// Builds CDATA content: "]]>" and "<?" are split across two sections, each
// line feed and carriage return becomes a character reference between
// sections ("&#xA;", "&#xD;"), and the empty section that two adjacent ones
// would make is left out. A raw carriage return would not survive: XML
// readers turn it, and a carriage return and line feed pair, into one line
// feed, even inside CDATA. Only sections made here are ever left out: text
// that itself reads "<![CDATA[" stays as it is. The section opened after a
// reference may still be taken back by the next one, so it is held back
// from `flushable`.
class CdataBuilder {
  // Bytes that may start something `text` replaces.
  static constexpr std::array<bool, 256> kSpecial = [] {
    std::array<bool, 256> special{};
    for (int b = 0; b < 0x20; ++b) special[b] = true;
    special[']'] = special['<'] = special[0xEF] = true;
    return special;
  }();

 public:
  explicit CdataBuilder(std::string& out) : out_(out) {}

  // Decoded (well-formed) text: the replacements, with characters XML does
  // not allow written as U+FFFD.
  void text(std::string_view t) {
    std::size_t run = 0;
    std::size_t i = 0;
    while (i < t.size()) {
      const char c = t[i];
      if (!kSpecial[static_cast<unsigned char>(c)]) {
        ++i;
        continue;
      }
      std::string_view replacement;
      std::size_t consumed = 0;
      if (c == ']' && t.substr(i, 3) == "]]>") {
        replacement = "]]]]><![CDATA[>";
        consumed = 3;
      } else if (c == '<' && t.substr(i, 2) == "<?") {
        replacement = "<]]><![CDATA[?";
        consumed = 2;
      } else if (c == '\n' || c == '\r') {
        append(t.substr(run, i - run));
        character_reference(c == '\n' ? "&#xA;" : "&#xD;");
        run = ++i;
        continue;
      } else if (std::size_t n = forbidden_xml_char(t, i)) {
        replacement = rt::kReplacementCharacter;
        consumed = n;
      } else {
        ++i;
        continue;
      }
      append(t.substr(run, i - run));
      append(replacement);
      i += consumed;
      run = i;
    }
    append(t.substr(run));
  }

  // How much of the output is final.
  std::size_t flushable() const {
    return out_.size() - (after_reference_ ? kOpen.size() : 0);
  }

 private:
  static constexpr std::string_view kOpen = "<![CDATA[";

  void append(std::string_view piece) {
    if (piece.empty()) return;
    out_.append(piece);
    after_reference_ = false;
  }

  // "]]>{reference}<![CDATA[", or after another reference only
  // "{reference}<![CDATA[", without the empty section between.
  void character_reference(std::string_view reference) {
    if (after_reference_) {
      out_.resize(out_.size() - kOpen.size());
    } else {
      out_.append("]]>");
    }
    out_.append(reference);
    out_.append(kOpen);
    after_reference_ = true;
  }

  std::string& out_;
  bool after_reference_ = false;
};

// Escapes well-formed text for an attribute value. Line feed, carriage
// return and tab are written as references: raw, an XML reader would give
// each back as a space (attribute-value normalisation).
void append_xml_attribute_text(std::string& out, std::string_view text) {
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::string_view replacement;
    std::size_t consumed = 1;
    switch (text[i]) {
      case '&': replacement = "&amp;"; break;
      case '<': replacement = "&lt;"; break;
      case '"': replacement = "&quot;"; break;
      case '\n': replacement = "&#xA;"; break;
      case '\r': replacement = "&#xD;"; break;
      case '\t': replacement = "&#x9;"; break;
      default:
        consumed = forbidden_xml_char(text, i);
        if (consumed == 0) {
          ++i;
          continue;
        }
        replacement = rt::kReplacementCharacter;
    }
    out.append(text.substr(run, i - run));
    out.append(replacement);
    i += consumed;
    run = i;
  }
  out.append(text.substr(run));
}

// An attribute value from any bytes: each maximal ill-formed UTF-8 subpart
// becomes U+FFFD, as in captured output, so that no name or message can make
// the document unreadable.
void append_xml_attribute(std::string& out, std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const rt::IllFormedSubpart bad = rt::find_ill_formed_utf8(text, pos);
    append_xml_attribute_text(out, text.substr(pos, bad.position - pos));
    if (bad.length == 0) break;
    out.append(rt::kReplacementCharacter);
    pos = bad.position + bad.length;
  }
}

struct JunitCase {
  TestRegistration registration;
  TestOutcome outcome;
  Duration duration{0};
  // Kept only when the element will show it; shared with the tally.
  SharedOutput captured_output;
};

class JunitWriter final : public ReportWriter {
 public:
  JunitWriter(OutputStream& out, std::string suite_name)
      : out_(out), suite_name_(std::move(suite_name)) {}

  rt::Result<void> discovery_started() override { return no_listing(); }
  rt::Result<void> test_discovered(const TestRegistration&, std::string_view) override {
    return no_listing();
  }
  rt::Result<void> discovery_finished(const DiscoveryTally&) override { return no_listing(); }

  // The declaration goes out at once: a run that ends early leaves it alone
  // on the output.
  rt::Result<void> run_started(std::uint64_t, std::optional<std::uint64_t>) override {
    return out_.write_whole("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  }

  rt::Result<void> test_started(const TestRegistration&) override { return {}; }
  rt::Result<void> test_running_long(const TestRegistration&) override { return {}; }

  rt::Result<void> test_finished(const TestRegistration& registration, const TestOutcome& outcome,
                                 std::optional<Duration> exec_time,
                                 const SharedOutput& captured_output,
                                 const RunTally& tally) override {
    if (const auto* ignored = std::get_if<outcome::Ignored>(&outcome)) {
      // A test that was not run is counted in the suite's skipped total and
      // has no element; one that skipped itself ran, and has one.
      if (!ignored->skip_reason) return {};
    }
    JunitCase& c = cases_.emplace_back(
        JunitCase{registration, outcome, exec_time.value_or(Duration{0}), {}});
    if (shows_output(outcome, tally.show_output)) c.captured_output = captured_output;
    return {};
  }

  // The document holds the outputs itself (shared with the tally).
  bool reads_tally_output() const override { return false; }

  rt::Result<bool> run_finished(const RunTally& tally) override {
    piece_.assign("<testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\"");
    piece_.append(" failures=\"");
    append_uint(piece_, tally.failed);
    piece_.append("\" tests=\"");
    append_uint(piece_, tally.total);
    piece_.append("\" skipped=\"");
    append_uint(piece_, tally.ignored);
    piece_.append("\" >");
    VORN_TRY(put(piece_));
    for (JunitCase& c : cases_) {
      VORN_TRY(write_case(c, tally.show_output));
      c.captured_output.release();  // written: this share of the memory goes back
    }
    cases_.clear();
    VORN_TRY(put("<system-out/><system-err/></testsuite></testsuites>\n"));
    return tally.failed == 0;
  }

 private:
  static bool shows_output(const TestOutcome& outcome, bool show_output) {
    return std::holds_alternative<outcome::Failed>(outcome) ||
           std::holds_alternative<outcome::FailedWithMessage>(outcome) ||
           std::holds_alternative<outcome::Ignored>(outcome) ||
           (std::holds_alternative<outcome::Passed>(outcome) && show_output);
  }

  static rt::Result<void> no_listing() {
    return rt::Error{"the JUnit format cannot list tests"};
  }

  // "<testcase classname=\"{class}\" name=\"{test}\" time=\"{seconds}\"" into piece_.
  void open_testcase(const JunitCase& c, std::string_view class_prefix, std::string_view time) {
    const auto [class_name, test_name] = split_class_name(c.registration, suite_name_);
    piece_.assign("<testcase classname=\"");
    piece_.append(class_prefix);
    append_xml_attribute(piece_, class_name);
    piece_.append("\" name=\"");
    append_xml_attribute(piece_, test_name);
    piece_.append("\" time=\"");
    piece_.append(time);
    piece_.push_back('"');
  }

  rt::Result<void> write_case(const JunitCase& c, bool show_output) {
    if (const auto* measured = std::get_if<outcome::Measured>(&c.outcome)) {
      open_testcase(c, "benchmark::", format_decimal(measured->samples.sum_ns));
      piece_.append(" />");
      return put(piece_);
    }
    open_testcase(c, "", format_seconds(c.duration));
    if (std::holds_alternative<outcome::Passed>(c.outcome)) {
      if (c.captured_output.empty() || !show_output) {
        piece_.append("/>");
        return put(piece_);
      }
      piece_.push_back('>');
      VORN_TRY(put(piece_));
      VORN_TRY(write_system_out(c.captured_output.str()));
      return put("</testcase>");
    }
    if (const auto* ignored = std::get_if<outcome::Ignored>(&c.outcome)) {
      if (ignored->skip_reason->empty()) {
        piece_.append("><skipped/>");
      } else {
        piece_.append("><skipped message=\"");
        append_xml_attribute(piece_, *ignored->skip_reason);
        piece_.append("\"/>");
      }
      VORN_TRY(put(piece_));
      if (!c.captured_output.empty()) VORN_TRY(write_system_out(c.captured_output.str()));
      return put("</testcase>");
    }
    if (std::holds_alternative<outcome::TimeLimitExceeded>(c.outcome)) {
      piece_.append("><failure type=\"timeout\"/></testcase>");
      return put(piece_);
    }
    if (const auto* failed = std::get_if<outcome::FailedWithMessage>(&c.outcome)) {
      piece_.append("><failure message=\"");
      append_xml_attribute(piece_, failed->message);
      piece_.append("\" type=\"assert\"/>");
    } else {
      piece_.append("><failure type=\"assert\"/>");
    }
    VORN_TRY(put(piece_));
    if (!c.captured_output.empty()) VORN_TRY(write_system_out(c.captured_output.str()));
    return put("</testcase>");
  }

  // "<system-out>", the decoded output as CDATA, "</system-out>", in pieces
  // of bounded size however large the output.
  rt::Result<void> write_system_out(std::string_view bytes) {
    constexpr std::size_t kChunk = 64 * 1024;
    piece_.assign("<system-out><![CDATA[");
    CdataBuilder cdata(piece_);
    std::size_t pos = 0;
    while (pos < bytes.size()) {
      const rt::IllFormedSubpart ill_formed = rt::find_ill_formed_utf8(bytes, pos);
      const std::size_t bad = ill_formed.position;
      // Feed well-formed text in slices that end at a character boundary.
      while (pos < bad) {
        std::size_t end = std::min(bad, pos + kChunk);
        while (end < bad && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) ++end;
        // Keep "]]>" and "<?" whole: never cut just after ']' or '<'.
        while (end < bad && (bytes[end - 1] == ']' || bytes[end - 1] == '<')) ++end;
        cdata.text(bytes.substr(pos, end - pos));
        pos = end;
        VORN_TRY(flush_cdata(cdata, kChunk));
      }
      if (ill_formed.length == 0) break;
      cdata.text(rt::kReplacementCharacter);
      pos = bad + ill_formed.length;
    }
    piece_.append("]]></system-out>");
    return put(piece_);
  }

  rt::Result<void> flush_cdata(const CdataBuilder& cdata, std::size_t threshold) {
    const std::size_t ready = cdata.flushable();
    if (ready < threshold) return {};
    VORN_TRY(put(std::string_view(piece_).substr(0, ready)));
    piece_.erase(0, ready);
    return {};
  }

  // Hands a piece to the stream. The document is a single line, which a
  // line-buffered stream would otherwise hold whole until its end: past
  // `kFlushEvery` bytes the stream is flushed, so that neither the stream
  // nor this writer ever holds much more than one piece.
  rt::Result<void> put(std::string_view piece) {
    constexpr std::size_t kFlushEvery = 256 * 1024;
    VORN_TRY(out_.write(piece));
    unflushed_ += piece.size();
    if (unflushed_ < kFlushEvery) return {};
    unflushed_ = 0;
    return out_.flush();
  }

  OutputStream& out_;
  const std::string suite_name_;
  std::vector<JunitCase> cases_;
  std::string piece_;  // the piece being formed, reused
  std::size_t unflushed_ = 0;
};

}  // namespace

std::unique_ptr<ReportWriter> make_junit_writer(OutputStream& out, std::string suite_name) {
  return std::make_unique<JunitWriter>(out, std::move(suite_name));
}

std::pair<std::string, std::string> split_class_name(const TestRegistration& registration,
                                                     std::string_view suite_name) {
  const std::string_view name = registration.name;
  switch (registration.kind) {
    case TestKind::Unit: {
      // The last separator found scanning from the left without overlap:
      // "a:::b" splits after "a", not before "b".
      std::size_t last = std::string_view::npos;
      for (std::size_t at = name.find("::"); at != std::string_view::npos;
           at = name.find("::", at + 2)) {
        last = at;
      }
      if (last == std::string_view::npos) return {std::string(suite_name), std::string(name)};
      return {std::string(name.substr(0, last)), std::string(name.substr(last + 2))};
    }
    case TestKind::Integration:
      return {"integration", std::string(name)};
    case TestKind::Documentation: {
      // "{path} - {item}". A name without the separator keeps the kind as
      // its class; with several, the first one splits.
      const std::size_t at = name.find(" - ");
      if (at == std::string_view::npos) {
        return {"documentation", std::string(rt::trim_white_space(name))};
      }
      return {std::string(rt::trim_white_space(name.substr(0, at))),
              std::string(rt::trim_white_space(name.substr(at + 3)))};
    }
    case TestKind::Unknown:
      break;
  }
  return {"unknown", std::string(name)};
}

std::string to_cdata(std::string_view text) {
  std::string out = "<![CDATA[";
  CdataBuilder cdata(out);
  cdata.text(text);
  out.append("]]>");
  return out;
}

std::string escape_xml_attribute(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_xml_attribute(out, text);
  return out;
}

}  // namespace vorn::runner
