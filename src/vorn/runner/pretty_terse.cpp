// The human-readable report writers: one line per test (pretty) or one
// character per test (terse).
//
// Every piece of text reaches standard output at once (the writers flush
// after each piece), so that a user watching the run sees each result as it
// happens and the name of a test that hangs stays on screen. Pieces of one
// operation that carry no colour are joined and written in one go; a
// coloured word is written as colour start, word and reset, then flushed.
#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include "vorn/runner/console.hpp"
#include "vorn/runner/report_text.hpp"

namespace vorn::runner {

namespace {

using rt::Colour;

// "{seconds}" with `decimals` decimals.
std::string seconds_text(Duration d, int decimals) {
  return fixed_decimals(std::chrono::duration<double>(d).count(), decimals);
}

// Collects the text of one writer operation and writes it out.
class Emitter {
 public:
  Emitter(OutputStream& out, const ConsoleSettings& settings)
      : out_(out), colour_(settings.colour_terminal()) {}

  void text(std::string_view piece) { pending_ += piece; }

  // A word in `colour` when colour is shown, else plain.
  rt::Result<void> coloured(std::string_view word, Colour colour) {
    if (colour_ == nullptr) {
      pending_ += word;
      return {};
    }
    pending_ += colour_->colour_start(colour);
    pending_ += word;
    pending_ += colour_->reset();
    return commit();
  }

  bool shows_colour() const { return colour_ != nullptr; }

  // Writes what has been collected, then `piece` as it is: a large piece
  // (captured output) is not copied into the collected text first.
  rt::Result<void> commit_with(std::string_view piece) {
    if (!pending_.empty()) {
      const std::string collected = std::exchange(pending_, std::string());
      VORN_TRY(out_.write_whole(collected));
    }
    if (!piece.empty()) VORN_TRY(out_.write_whole(piece));
    return out_.flush();
  }

  // Writes and flushes what has been collected.
  rt::Result<void> commit() {
    if (pending_.empty()) return {};
    std::string piece = std::exchange(pending_, std::string());
    VORN_TRY(out_.write_whole(piece));
    return out_.flush();
  }

 private:
  OutputStream& out_;
  const rt::Terminal* colour_;
  std::string pending_;
};

// "test {name} ... " or "test {name} - {mode} ... ".
std::string name_prefix(const TestRegistration& r, std::uint64_t name_width) {
  std::string prefix = "test ";
  prefix += r.name;
  if (r.pad_name && r.name.size() < name_width) prefix.append(name_width - r.name.size(), ' ');
  if (!r.ignore) {
    const char* mode = nullptr;
    if (r.expect_failure.expected())
      mode = "should panic";
    else if (r.compile_fail)
      mode = "compile fail";
    else if (r.no_run)
      mode = "compile";
    if (mode != nullptr) {
      prefix += " - ";
      prefix += mode;
    }
  }
  prefix += " ... ";
  return prefix;
}

std::string running_long_line(const TestRegistration& r) {
  std::string line = "test ";
  line += r.name;
  line += " has been running for over 60 seconds\n";
  return line;
}

std::string run_header(std::uint64_t count, std::optional<std::uint64_t> seed) {
  std::string line = "\nrunning " + std::to_string(count) + (count == 1 ? " test" : " tests");
  if (seed) line += " (shuffle seed: " + std::to_string(*seed) + ")";
  line += "\n";
  return line;
}

std::string count_phrase(std::uint64_t count, const char* word) {
  std::string phrase = std::to_string(count) + " " + word;
  if (count != 1) phrase += "s";
  return phrase;
}

// The listing's totals line, with its leading empty line when anything was
// listed.
std::string discovery_totals(const DiscoveryTally& tally) {
  std::string text;
  if (tally.tests != 0 || tally.benchmarks != 0) text += "\n";
  text +=
      count_phrase(tally.tests, "test") + ", " + count_phrase(tally.benchmarks, "benchmark") + "\n";
  return text;
}

// "\n{H}:\n", the captured output of the entries, then their sorted names.
rt::Result<void> write_section(Emitter& e, std::string_view heading,
                               const std::vector<TallyEntry>& entries) {
  const std::string head = "\n" + std::string(heading) + ":\n";
  std::vector<std::string_view> names;
  // Each entry's output goes out on its own, decoded one entry at a time, so
  // that the section never holds all the outputs (or one of them twice).
  bool any_output = false;
  const auto shown = [](const TallyEntry& entry) {
    return !entry.captured_output.empty() || !entry.note.empty();
  };
  for (const TallyEntry& entry : entries) any_output = any_output || shown(entry);
  e.text(head);
  if (any_output) e.text("\n");
  for (const TallyEntry& entry : entries) {
    names.push_back(entry.registration.name);
    if (!shown(entry)) continue;
    e.text("---- ");
    e.text(entry.registration.name);
    e.text(" stdout ----\n");
    // The note starts with ASCII: decoded apart from the output, both read
    // as they would together.
    VORN_TRY(e.commit_with(decode_output(entry.captured_output.str()) + decode_output(entry.note)));
    e.text("\n");
  }
  e.text(head);
  std::sort(names.begin(), names.end());
  for (std::string_view name : names) {
    e.text("    ");
    e.text(name);
    e.text("\n");
  }
  return e.commit();
}

// "\ntest result: {verdict}. {counts}; finished in {seconds}s\n\n".
rt::Result<void> write_summary(Emitter& e, const RunTally& tally) {
  e.text("\ntest result: ");
  if (tally.failed == 0)
    VORN_TRY(e.coloured("ok", Colour::Green));
  else
    VORN_TRY(e.coloured("FAILED", Colour::Red));
  std::string rest = ". " + std::to_string(tally.passed) + " passed; " +
                     std::to_string(tally.failed) + " failed; " + std::to_string(tally.ignored) +
                     " ignored; " + std::to_string(tally.measured) + " measured; " +
                     std::to_string(tally.filtered_out) + " filtered out";
  if (tally.exec_time) rest += "; finished in " + seconds_text(*tally.exec_time, 2) + "s";
  rest += "\n\n";
  e.text(rest);
  return e.commit();
}

class HumanWriter : public ReportWriter {
 public:
  HumanWriter(OutputStream& out, ConsoleSettings settings)
      : out_(out), settings_(std::move(settings)) {}

  rt::Result<void> discovery_started() override { return {}; }

  // "{name}: {kind_word}\n", written and flushed on its own. A listing is a
  // line per test, so the line is built in a buffer kept from one test to
  // the next: the line costs its write and no allocation.
  rt::Result<void> test_discovered(const TestRegistration& registration,
                                   std::string_view kind_word) override {
    line_.assign(registration.name);
    line_ += ": ";
    line_ += kind_word;
    line_ += '\n';
    VORN_TRY(out_.write_whole(line_));
    return out_.flush();
  }

  rt::Result<void> test_running_long(const TestRegistration& registration) override {
    Emitter e = emitter();
    e.text(running_long_line(registration));
    return e.commit();
  }

 protected:
  Emitter emitter() { return Emitter(out_, settings_); }
  std::string prefix(const TestRegistration& r) const {
    return name_prefix(r, settings_.name_width);
  }

  // "bench" in cyan and ": {bench text}".
  rt::Result<void> bench_result(Emitter& e, const outcome::Measured& m) {
    VORN_TRY(e.coloured("bench", Colour::Cyan));
    e.text(": " + bench_text(m.samples));
    return {};
  }

  OutputStream& out_;
  ConsoleSettings settings_;
  std::string line_;
};

class PrettyWriter final : public HumanWriter {
 public:
  using HumanWriter::HumanWriter;

  rt::Result<void> discovery_finished(const DiscoveryTally& tally) override {
    Emitter e = emitter();
    e.text(discovery_totals(tally));
    return e.commit();
  }

  rt::Result<void> run_started(std::uint64_t test_count,
                               std::optional<std::uint64_t> shuffle_seed) override {
    Emitter e = emitter();
    e.text(run_header(test_count, shuffle_seed));
    return e.commit();
  }

  rt::Result<void> test_started(const TestRegistration& registration) override {
    if (settings_.parallel) return {};
    Emitter e = emitter();
    e.text(prefix(registration));
    return e.commit();
  }

  rt::Result<void> test_finished(const TestRegistration& registration, const TestOutcome& outcome,
                                 std::optional<Duration> exec_time, const SharedOutput&,
                                 const RunTally&) override {
    Emitter e = emitter();
    if (settings_.parallel) e.text(prefix(registration));
    if (std::holds_alternative<outcome::Passed>(outcome)) {
      VORN_TRY(e.coloured("ok", Colour::Green));
    } else if (std::holds_alternative<outcome::Failed>(outcome) ||
               std::holds_alternative<outcome::FailedWithMessage>(outcome)) {
      VORN_TRY(e.coloured("FAILED", Colour::Red));
    } else if (std::holds_alternative<outcome::TimeLimitExceeded>(outcome)) {
      VORN_TRY(e.coloured("FAILED (time limit exceeded)", Colour::Red));
    } else if (const auto* ignored = std::get_if<outcome::Ignored>(&outcome)) {
      if (const std::optional<std::string_view> reason = ignore_reason(registration, *ignored)) {
        VORN_TRY(e.coloured("ignored, " + std::string(*reason), Colour::Yellow));
      } else {
        VORN_TRY(e.coloured("ignored", Colour::Yellow));
      }
    } else if (const auto* m = std::get_if<outcome::Measured>(&outcome)) {
      VORN_TRY(bench_result(e, *m));
    }
    if (settings_.time_options && exec_time) VORN_TRY(time_suffix(e, registration, *exec_time));
    e.text("\n");
    return e.commit();
  }

  rt::Result<bool> run_finished(const RunTally& tally) override {
    Emitter e = emitter();
    if (tally.show_output) VORN_TRY(write_section(e, "successes", tally.successes));
    if (tally.failed != 0) {
      if (!tally.failures.empty()) VORN_TRY(write_section(e, "failures", tally.failures));
      if (!tally.time_failures.empty()) {
        VORN_TRY(write_section(e, "failures (time limit exceeded)", tally.time_failures));
      }
    }
    VORN_TRY(write_summary(e, tally));
    return tally.failed == 0;
  }

 private:
  // " <{seconds}s>", red when too slow and yellow when slow for its kind.
  rt::Result<void> time_suffix(Emitter& e, const TestRegistration& r, Duration time) {
    const std::string suffix = " <" + seconds_text(time, 3) + "s>";
    if (e.shows_colour()) {
      const TimeLimits limits = settings_.time_options->limits_for(r.kind);
      if (time >= limits.critical) return e.coloured(suffix, Colour::Red);
      if (time >= limits.warn) return e.coloured(suffix, Colour::Yellow);
    }
    e.text(suffix);
    return {};
  }
};

// A full line of short results holds this many characters.
constexpr std::uint64_t kTerseLineWidth = 87;

class TerseWriter final : public HumanWriter {
 public:
  using HumanWriter::HumanWriter;

  rt::Result<void> discovery_finished(const DiscoveryTally&) override { return {}; }

  rt::Result<void> run_started(std::uint64_t test_count,
                               std::optional<std::uint64_t> shuffle_seed) override {
    test_count_ = test_count;
    Emitter e = emitter();
    e.text(run_header(test_count, shuffle_seed));
    return e.commit();
  }

  rt::Result<void> test_started(const TestRegistration& registration) override {
    if (settings_.parallel || !registration.pad_name) return {};
    Emitter e = emitter();
    e.text(prefix(registration));
    return e.commit();
  }

  rt::Result<void> test_finished(const TestRegistration& registration, const TestOutcome& outcome,
                                 std::optional<Duration>, const SharedOutput&,
                                 const RunTally&) override {
    Emitter e = emitter();
    if (std::holds_alternative<outcome::Passed>(outcome)) {
      VORN_TRY(short_result(e, ".", Colour::Green));
    } else if (std::holds_alternative<outcome::Ignored>(outcome)) {
      VORN_TRY(short_result(e, "i", Colour::Yellow));
    } else if (const auto* m = std::get_if<outcome::Measured>(&outcome)) {
      if (settings_.parallel) e.text(prefix(registration));
      VORN_TRY(bench_result(e, *m));
      e.text("\n");
    } else {
      // Failed, FailedWithMessage, TimeLimitExceeded: a line of its own.
      if (column_ != 0) progress_line(e);
      ++written_;
      e.text(std::string(registration.name) + " --- ");
      VORN_TRY(e.coloured("FAILED", Colour::Red));
      e.text("\n");
      column_ = 0;
    }
    return e.commit();
  }

  rt::Result<bool> run_finished(const RunTally& tally) override {
    Emitter e = emitter();
    if (tally.show_output) VORN_TRY(write_section(e, "successes", tally.successes));
    if (tally.failed != 0) VORN_TRY(write_section(e, "failures", tally.failures));
    VORN_TRY(write_summary(e, tally));
    if (test_count_ == 1 && tally.ignored_tests.size() == 1) {
      const TallyEntry& ignored = tally.ignored_tests.front();
      if (ignored.ignore_reason) {
        e.text("test: " + std::string(ignored.registration.name) +
               ", ignore_message: " + *ignored.ignore_reason + "\n\n");
        VORN_TRY(e.commit());
      }
    }
    return tally.failed == 0;
  }

 private:
  rt::Result<void> short_result(Emitter& e, std::string_view c, Colour colour) {
    VORN_TRY(e.coloured(c, colour));
    ++written_;
    ++column_;
    if (column_ == kTerseLineWidth) progress_line(e);
    return {};
  }

  // " {written}/{count}\n"; the next result starts a new line.
  void progress_line(Emitter& e) {
    e.text(" " + std::to_string(written_) + "/" + std::to_string(test_count_) + "\n");
    column_ = 0;
  }

  std::uint64_t written_ = 0;
  std::uint64_t column_ = 0;
  std::uint64_t test_count_ = 0;
};

}  // namespace

std::unique_ptr<ReportWriter> make_pretty_writer(OutputStream& out, ConsoleSettings settings) {
  return std::make_unique<PrettyWriter>(out, std::move(settings));
}

std::unique_ptr<ReportWriter> make_terse_writer(OutputStream& out, ConsoleSettings settings) {
  return std::make_unique<TerseWriter>(out, std::move(settings));
}

}  // namespace vorn::runner
