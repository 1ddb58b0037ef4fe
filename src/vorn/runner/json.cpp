// JSON event lines: one object per report operation, each on one line and
// handed to the stream in a single write. Also the number form of times and
// the lossy decoding of captured output shared with the JUnit report.
#include "vorn/runner/json.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <type_traits>
#include <variant>

#include "vorn/rt/process.hpp"

namespace vorn::runner {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The escape of every byte that needs one; an empty entry means "copy".
struct EscapeTable {
  std::array<std::array<char, 6>, 256> text{};
  std::array<std::uint8_t, 256> length{};

  constexpr EscapeTable() {
    constexpr char hex[] = "0123456789abcdef";
    for (int b = 0; b < 0x20; ++b) set(b, {'\\', 'u', '0', '0', hex[b >> 4], hex[b & 15]}, 6);
    set(0x7F, {'\\', 'u', '0', '0', '7', 'f'}, 6);
    set('\b', {'\\', 'b'}, 2);
    set('\t', {'\\', 't'}, 2);
    set('\n', {'\\', 'n'}, 2);
    set('\f', {'\\', 'f'}, 2);
    set('\r', {'\\', 'r'}, 2);
    set('"', {'\\', '"'}, 2);
    set('\\', {'\\', '\\'}, 2);
  }
  constexpr void set(int byte, std::array<char, 6> escape, std::uint8_t n) {
    text[byte] = escape;
    length[byte] = n;
  }
};
constexpr EscapeTable kEscapes;

void append_uint(std::string& out, std::uint64_t value) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;  // 24 bytes hold every 64-bit value
  out.append(buf, end);
}

// A key after the first: ", \"key\": ".
void append_key(std::string& out, std::string_view key) {
  out.append(", \"");
  out.append(key);
  out.append("\": ");
}

void append_string_value(std::string& out, std::string_view text) {
  out.push_back('"');
  append_json_escaped(out, text);
  out.push_back('"');
}

// Captured bytes, decoded and escaped straight into the line.
void append_decoded_escaped(std::string& out, std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t bad_length = 0;
    const std::size_t bad = find_ill_formed_utf8(bytes, pos, bad_length);
    append_json_escaped(out, bytes.substr(pos, bad - pos));
    if (bad_length == 0) break;
    out.append(kReplacement);
    pos = bad + bad_length;
  }
}

// The shortest round-trip digits of a finite positive double, in positional
// notation.
void append_positional(std::string& out, double value) {
  if (!std::isfinite(value) || !(value > 0)) {
    // Zero, and values no time or measurement can take: never a sign, never
    // a word that is not a JSON number.
    out.push_back('0');
    return;
  }
  // Scientific form "d[.ddd]e[+-]xx" has the digits in one place and the
  // exponent apart; re-place the point from there.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  (void)ec;  // 64 bytes hold every shortest scientific form
  const std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  const std::size_t e = sci.find('e');
  char digits[24];
  std::size_t n = 0;
  for (std::size_t i = 0; i < e; ++i)
    if (sci[i] != '.') digits[n++] = sci[i];
  int exponent = 0;
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  // Shortest digits never end in zero, except the lone digit of a power of
  // ten, which the integer part then pads.
  while (n > 1 && digits[n - 1] == '0') --n;
  const std::string_view d(digits, n);
  if (exponent >= 0) {
    const std::size_t int_digits = static_cast<std::size_t>(exponent) + 1;
    if (n <= int_digits) {
      out.append(d);
      out.append(int_digits - n, '0');
    } else {
      out.append(d.substr(0, int_digits));
      out.push_back('.');
      out.append(d.substr(int_digits));
    }
  } else {
    out.append("0.");
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(d);
  }
}

double duration_seconds(Duration d) {
  const std::int64_t ns = d.count() < 0 ? 0 : d.count();
  const std::int64_t whole = ns / 1'000'000'000;
  const std::int64_t nanos = ns % 1'000'000'000;
  return static_cast<double>(whole) + static_cast<double>(nanos) / 1e9;
}

// The word of a test's kind in a listing line.
std::string_view kind_word_of(TestKind kind) {
  switch (kind) {
    case TestKind::Unit: return "unit";
    case TestKind::Integration: return "integration";
    case TestKind::Documentation: return "documentation";
    case TestKind::Unknown: break;
  }
  return "unknown";
}

// VORN_LIST_KIND set to anything but "0" (the empty text included) adds the
// registration's kind at the end of every "discovered" line, for tools that
// turn a listing into their own test entries.
bool listing_shows_kind() {
  const std::optional<std::string> value = rt::env_var("VORN_LIST_KIND");
  return value && *value != "0";
}

class JsonWriter final : public ReportWriter {
 public:
  explicit JsonWriter(OutputStream& out) : out_(out) {}

  rt::Result<void> discovery_started() override {
    line_.assign("{ \"type\": \"suite\", \"event\": \"discovery\" }");
    return emit();
  }

  rt::Result<void> test_discovered(const TestRegistration& r, std::string_view kind_word) override {
    line_.assign("{ \"type\": \"");
    line_.append(kind_word);
    line_.append("\", \"event\": \"discovered\"");
    append_key(line_, "name");
    append_string_value(line_, r.name);
    append_key(line_, "ignore");
    line_.append(r.ignore ? "true" : "false");
    append_key(line_, "ignore_message");
    append_string_value(line_, r.ignore_message.value_or(std::string_view()));
    append_key(line_, "source_path");
    append_string_value(line_, r.source_path);
    append_key(line_, "start_line");
    append_uint(line_, r.start_line);
    append_key(line_, "start_col");
    append_uint(line_, r.start_col);
    append_key(line_, "end_line");
    append_uint(line_, r.end_line);
    append_key(line_, "end_col");
    append_uint(line_, r.end_col);
    if (show_kind_) {
      append_key(line_, "kind");
      append_string_value(line_, kind_word_of(r.kind));
    }
    line_.append(" }");
    return emit();
  }

  rt::Result<void> discovery_finished(const DiscoveryTally& tally) override {
    line_.assign("{ \"type\": \"suite\", \"event\": \"completed\"");
    append_key(line_, "tests");
    append_uint(line_, tally.tests);
    append_key(line_, "benchmarks");
    append_uint(line_, tally.benchmarks);
    append_key(line_, "total");
    append_uint(line_, tally.tests + tally.benchmarks);
    append_key(line_, "ignored");
    append_uint(line_, tally.ignored);
    line_.append(" }");
    return emit();
  }

  rt::Result<void> run_started(std::uint64_t test_count,
                               std::optional<std::uint64_t> shuffle_seed) override {
    line_.assign("{ \"type\": \"suite\", \"event\": \"started\"");
    append_key(line_, "test_count");
    append_uint(line_, test_count);
    if (shuffle_seed) {
      append_key(line_, "shuffle_seed");
      append_uint(line_, *shuffle_seed);
    }
    line_.append(" }");
    return emit();
  }

  rt::Result<void> test_started(const TestRegistration& r) override {
    return name_event_line("started", r);
  }

  rt::Result<void> test_running_long(const TestRegistration& r) override {
    return name_event_line("timeout", r);
  }

  rt::Result<void> test_finished(const TestRegistration& r, const TestOutcome& outcome,
                                 std::optional<Duration> exec_time,
                                 const std::string& captured_output,
                                 const RunTally& tally) override {
    if (const auto* measured = std::get_if<outcome::Measured>(&outcome)) {
      return bench_line(r, measured->samples);
    }
    line_.assign("{ \"type\": \"test\"");
    append_key(line_, "name");
    append_string_value(line_, r.name);
    append_key(line_, "event");
    const bool passed = std::holds_alternative<outcome::Passed>(outcome);
    const bool ignored = std::holds_alternative<outcome::Ignored>(outcome);
    line_.append(passed ? "\"ok\"" : ignored ? "\"ignored\"" : "\"failed\"");
    if (exec_time) {
      append_key(line_, "exec_time");
      append_positional(line_, duration_seconds(*exec_time));
    }
    if (!captured_output.empty() && (!passed || tally.show_output)) {
      append_key(line_, "stdout");
      line_.push_back('"');
      append_decoded_escaped(line_, captured_output);
      line_.push_back('"');
    }
    if (const auto* with_message = std::get_if<outcome::FailedWithMessage>(&outcome)) {
      append_key(line_, "message");
      append_string_value(line_, with_message->message);
    } else if (std::holds_alternative<outcome::TimeLimitExceeded>(outcome)) {
      append_key(line_, "reason");
      line_.append("\"time limit exceeded\"");
    } else if (ignored && r.ignore_message) {
      append_key(line_, "message");
      append_string_value(line_, *r.ignore_message);
    }
    line_.append(" }");
    return emit();
  }

  rt::Result<bool> run_finished(const RunTally& tally) override {
    line_.assign("{ \"type\": \"suite\", \"event\": ");
    line_.append(tally.failed == 0 ? "\"ok\"" : "\"failed\"");
    append_key(line_, "passed");
    append_uint(line_, tally.passed);
    append_key(line_, "failed");
    append_uint(line_, tally.failed);
    append_key(line_, "ignored");
    append_uint(line_, tally.ignored);
    append_key(line_, "measured");
    append_uint(line_, tally.measured);
    append_key(line_, "filtered_out");
    append_uint(line_, tally.filtered_out);
    if (tally.exec_time) {
      append_key(line_, "exec_time");
      append_positional(line_, duration_seconds(*tally.exec_time));
    }
    line_.append(" }");
    VORN_TRY(emit());
    return tally.failed == 0;
  }

 private:
  rt::Result<void> name_event_line(std::string_view event, const TestRegistration& r) {
    line_.assign("{ \"type\": \"test\", \"event\": \"");
    line_.append(event);
    line_.push_back('"');
    append_key(line_, "name");
    append_string_value(line_, r.name);
    line_.append(" }");
    return emit();
  }

  rt::Result<void> bench_line(const TestRegistration& r, const BenchmarkSamples& s) {
    line_.assign("{ \"type\": \"bench\"");
    append_key(line_, "name");
    append_string_value(line_, r.name);
    append_key(line_, "median");
    append_positional(line_, s.median_ns);
    append_key(line_, "deviation");
    append_positional(line_, s.max_ns - s.min_ns);
    if (s.mb_per_s != 0) {
      append_key(line_, "mib_per_second");
      append_uint(line_, s.mb_per_s);
    }
    line_.append(" }");
    return emit();
  }

  // The line is complete: add its line feed and hand it over in one write.
  rt::Result<void> emit() {
    line_.push_back('\n');
    return out_.write_whole(line_);
  }

  OutputStream& out_;
  std::string line_;  // reused for every line
  bool show_kind_ = listing_shows_kind();
};

}  // namespace

std::unique_ptr<ReportWriter> make_json_writer(OutputStream& out) {
  return std::make_unique<JsonWriter>(out);
}

void append_json_escaped(std::string& out, std::string_view text) {
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::uint8_t n = kEscapes.length[byte];
    if (n == 0) continue;
    out.append(text.data() + run_start, i - run_start);
    out.append(kEscapes.text[byte].data(), n);
    run_start = i + 1;
  }
  out.append(text.data() + run_start, text.size() - run_start);
}

std::string escape_json_string(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_json_escaped(out, text);
  return out;
}

std::string format_seconds(Duration d) {
  std::string out;
  append_positional(out, duration_seconds(d));
  return out;
}

std::string format_decimal(double value) {
  std::string out;
  append_positional(out, value);
  return out;
}

std::size_t find_ill_formed_utf8(std::string_view bytes, std::size_t from,
                                 std::size_t& subpart_length) {
  const std::size_t n = bytes.size();
  std::size_t i = from;
  while (i < n) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // The continuation bytes a lead byte asks for, and the range allowed for
    // the first of them (which rules out overlong forms, surrogates and
    // values past U+10FFFF); later ones are 80..BF.
    std::size_t trail;
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      trail = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      trail = 2;
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      trail = 3;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    } else {
      subpart_length = 1;  // 80..C1, F5..FF never start a character
      return i;
    }
    std::size_t k = 1;
    for (; k <= trail; ++k) {
      if (i + k >= n) break;
      const auto c = static_cast<unsigned char>(bytes[i + k]);
      if (c < lo || c > hi) break;
      lo = 0x80;
      hi = 0xBF;
    }
    if (k <= trail) {
      // The lead and the continuation bytes that fitted: one maximal
      // ill-formed subpart.
      subpart_length = k;
      return i;
    }
    i += trail + 1;
  }
  subpart_length = 0;
  return n;
}

std::string decode_output(std::string_view bytes) {
  std::size_t bad_length = 0;
  std::size_t bad = find_ill_formed_utf8(bytes, 0, bad_length);
  if (bad_length == 0) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 2 * bad_length);
  std::size_t pos = 0;
  while (true) {
    out.append(bytes.substr(pos, bad - pos));
    if (bad_length == 0) break;
    out.append(kReplacement);
    pos = bad + bad_length;
    bad = find_ill_formed_utf8(bytes, pos, bad_length);
  }
  return out;
}

}  // namespace vorn::runner
