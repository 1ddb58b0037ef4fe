// JSON event lines: one object per report operation, each on one line and
// handed to the stream in a single write.
#include "vorn/runner/json.hpp"

#include <array>
#include <cstdint>
#include <type_traits>
#include <variant>

#include "vorn/rt/text.hpp"
#include "vorn/runner/report_text.hpp"

namespace vorn::runner {

namespace {

// The escape of every byte that needs one; an empty entry means "copy".
struct EscapeTable {
  // Each slot holds six bytes, the length of the longest escape. Shorter ones are padded with zero
  // bytes, so `length` must be used to tell how many count.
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

// A key after the first: ", \"key\": ".
void append_key(std::string& out, std::string_view key) {
  // The leading comma means the line must already hold a member. The key is copied unescaped, so
  // it has to be plain text.
  out.append(", \"");
  out.append(key);
  out.append("\": ");
}

// Captured bytes, decoded and escaped straight into the line.
void append_decoded_escaped(std::string& out, std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // Each pass copies the well-formed stretch, then puts one replacement character in place of
    // the bad bytes. For 'a', 0xFF, 'b' the first pass writes "a" and the replacement, and the
    // second writes "b" and stops at length 0.
    const rt::IllFormedSubpart bad = rt::find_ill_formed_utf8(bytes, pos);
    append_json_escaped(out, bytes.substr(pos, bad.position - pos));
    if (bad.length == 0) break;
    out.append(rt::kReplacementCharacter);
    pos = bad.position + bad.length;
  }
}

// A text value: names and messages are decoded like captured output, so
// that no byte of theirs that is not UTF-8 can make the line unreadable.
void append_string_value(std::string& out, std::string_view text) {
  out.push_back('"');
  append_decoded_escaped(out, text);
  out.push_back('"');
}

// The word of a test's kind in a listing line.
std::string_view kind_word_of(TestKind kind) {
  switch (kind) {
    case TestKind::Unit: return "unit";
    case TestKind::Integration: return "integration";
    case TestKind::Documentation: return "documentation";
    case TestKind::Unknown: break;
  }
  // Reached for `Unknown` and for a value outside the enumerators.
  return "unknown";
}

// Every operation rebuilds `line_` from its opening brace with `assign`, appends its members and
// ends in `emit`, so nothing of an earlier line is carried over, even after a failed write.
class JsonWriter final : public ReportWriter {
 public:
  JsonWriter(OutputStream& out, bool show_kind, bool show_serial)
      : out_(out), show_kind_(show_kind), show_serial_(show_serial) {}

  rt::Result<void> discovery_started() override {
    line_.assign("{ \"type\": \"suite\", \"event\": \"discovery\" }");
    return emit();
  }

  rt::Result<void> test_discovered(const TestRegistration& r, std::string_view kind_word) override {
    line_.assign("{ \"type\": \"");
    // Copied without escaping, unlike the name, so the caller's word must need none.
    line_.append(kind_word);
    line_.append("\", \"event\": \"discovered\"");
    append_key(line_, "name");
    append_string_value(line_, r.name);
    append_key(line_, "ignore");
    line_.append(r.ignore ? "true" : "false");
    append_key(line_, "ignore_message");
    // The key is written even without a message; a missing message and an empty one both come out
    // as "".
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
    // A parallel test gets no "serial" key at all, even when the option is on.
    if (show_serial_ && !r.serial.is_parallel()) {
      append_key(line_, "serial");
      // A bare `true` stands for running alone, while a group is a quoted string, so a group named
      // "true" can still be told apart.
      if (r.serial.mode == Serial::Mode::Alone) line_.append("true");
      else append_string_value(line_, r.serial.group);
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
    // The ignored count is not added: 5 tests and 2 benchmarks give a total of 7, whatever
    // `ignored` is.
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
    // Tests whether a seed is present, not its value, so a seed of 0 is written too.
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
    // This event only tells that the test is still running. A test stopped by its time limit is
    // reported by `test_finished` as "failed" with a reason.
    return name_event_line("timeout", r);
  }

  rt::Result<void> test_finished(const TestRegistration& r, const TestOutcome& outcome,
                                 std::optional<Duration> exec_time,
                                 const SharedOutput& captured_output,
                                 const RunTally& tally) override {
    // A measurement has its own line shape and leaves here, so its execution time and captured
    // output are not written.
    if (const auto* measured = std::get_if<outcome::Measured>(&outcome)) {
      return bench_line(r, measured->samples);
    }
    line_.assign("{ \"type\": \"test\"");
    append_key(line_, "name");
    append_string_value(line_, r.name);
    append_key(line_, "event");
    const bool passed = std::holds_alternative<outcome::Passed>(outcome);
    const bool ignored = std::holds_alternative<outcome::Ignored>(outcome);
    // Whatever is neither passed nor ignored counts as failed, including an exceeded time limit.
    line_.append(passed ? "\"ok\"" : ignored ? "\"ignored\"" : "\"failed\"");
    if (exec_time) {
      append_key(line_, "exec_time");
      append_seconds(line_, *exec_time);
    }
    // Output of a passed test appears only on request; that of a failed or ignored one appears
    // whenever there is some.
    if (!captured_output.empty() && (!passed || tally.show_output)) {
      append_key(line_, "stdout");
      line_.push_back('"');
      // Room for the output as it is (the common case: nothing to escape),
      // rather than the doubling of a growing line, which held up to three
      // times a large output at once.
      line_.reserve(line_.size() + captured_output.str().size() + 256);
      append_decoded_escaped(line_, captured_output.str());
      line_.push_back('"');
    }
    if (const auto* with_message = std::get_if<outcome::FailedWithMessage>(&outcome)) {
      append_key(line_, "message");
      append_string_value(line_, with_message->message);
    } else if (std::holds_alternative<outcome::TimeLimitExceeded>(outcome)) {
      append_key(line_, "reason");
      line_.append("\"time limit exceeded\"");
    } else if (const auto* skipped = std::get_if<outcome::Ignored>(&outcome)) {
      // An ignored test without a reason gets no "message" key, rather than an empty one.
      if (const std::optional<std::string_view> reason = ignore_reason(r, *skipped)) {
        append_key(line_, "message");
        append_string_value(line_, *reason);
      }
    }
    line_.append(" }");
    return emit();
  }

  // Each line is written whole when its event comes: nothing is read later.
  bool reads_tally_output() const override { return false; }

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
      append_seconds(line_, *tally.exec_time);
    }
    line_.append(" }");
    // A failed write is returned as an error, which keeps it distinct from the false that means
    // failed tests.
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
    append_decimal(line_, s.median_ns);
    append_key(line_, "deviation");
    // The deviation is the whole spread of the samples: a minimum of 90 and a maximum of 110 give
    // 20.
    append_decimal(line_, s.max_ns - s.min_ns);
    // Zero throughput leaves the key out.
    if (s.mb_per_s != 0) {
      append_key(line_, "mib_per_second");
      append_uint(line_, s.mb_per_s);
    }
    line_.append(" }");
    return emit();
  }

  // The line is complete: add its line feed and hand it over in one write.
  rt::Result<void> emit() {
    // Added to the buffer before the write, so that the line and its end cannot be split between
    // two writes.
    line_.push_back('\n');
    rt::Result<void> written = out_.write_whole(line_);
    // A line that carried a large output does not keep its memory for the
    // rest of the run.
    if (line_.capacity() > kKeptLineCapacity) std::string().swap(line_);
    return written;
  }

  // 1,048,576 bytes. Above this `emit` swaps the buffer for an empty string, since `assign` or
  // `clear` alone would keep the memory.
  static constexpr std::size_t kKeptLineCapacity = std::size_t{1} << 20;

  // Not owned: the stream must outlive the writer.
  OutputStream& out_;
  std::string line_;  // reused for every line
  bool show_kind_;
  bool show_serial_;
};

}  // namespace

std::unique_ptr<ReportWriter> make_json_writer(OutputStream& out, bool listing_shows_kind,
                                               bool listing_shows_serial) {
  return std::make_unique<JsonWriter>(out, listing_shows_kind, listing_shows_serial);
}

void append_json_escaped(std::string& out, std::string_view text) {
  // Bytes from `run_start` up to `i` are still to be copied, so plain stretches go over in one
  // append. For a"b the quote at index 1 flushes "a", adds its two-byte escape and moves
  // `run_start` to 2; the last append adds "b".
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, a byte of 0x80 or more would otherwise become a negative index into
    // the table.
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::uint8_t n = kEscapes.length[byte];
    if (n == 0) continue;
    out.append(text.data() + run_start, i - run_start);
    out.append(kEscapes.text[byte].data(), n);
    run_start = i + 1;
  }
  // The rest after the last escape, or the whole text when nothing was escaped.
  out.append(text.data() + run_start, text.size() - run_start);
}

// Adds no surrounding quotes and does not check for UTF-8; `append_decoded_escaped` is the path
// that replaces ill-formed bytes.
std::string escape_json_string(std::string_view text) {
  std::string out;
  // Exact when nothing needs escaping; otherwise the string grows as usual.
  out.reserve(text.size());
  append_json_escaped(out, text);
  return out;
}

}  // namespace vorn::runner
