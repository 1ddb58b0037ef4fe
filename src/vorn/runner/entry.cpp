// The top-level flow: parse, then the build-system protocol, then help, a
// listing or a run; every error becomes one "error: " line and status 101.
#include "vorn/runner/entry.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vorn/rt/crash.hpp"
#include "vorn/rt/failure.hpp"
#include "vorn/rt/print.hpp"
#include "vorn/rt/process.hpp"
#include "vorn/rt/text.hpp"
#include "vorn/runner/build_protocol.hpp"
#include "vorn/runner/command_line.hpp"
#include "vorn/runner/console.hpp"
#include "vorn/runner/extension.hpp"
#include "vorn/runner/file_writer.hpp"
#include "vorn/runner/selection.hpp"
#include "vorn/runner/suite_name.hpp"
#include "vorn/runner/worker.hpp"

namespace vorn::runner {

namespace {

// The debug form of an argument's bytes: quoted, with every byte that is not
// part of a well-formed character as "\xNN".
std::string debug_bytes(std::string_view bytes) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t j = i;
    while (j < bytes.size()) {
      const rt::Utf8Step step = rt::decode_utf8(bytes, j);
      if (!step.well_formed) break;
      j += step.length;
    }
    if (j > i) {
      const std::string q = rt::quoted(bytes.substr(i, j - i));
      out.append(q, 1, q.size() - 2);
    }
    if (j < bytes.size()) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      const auto b = static_cast<unsigned char>(bytes[j]);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
      ++j;
    }
    i = j;
  }
  out += '"';
  return out;
}

void write_error_line(std::string_view message) {
  rt::print_err("error: " + std::string(message) + "\n");
}

// Runs when something ends the process while the run is going on: says
// which tests were running (by name, sorted), so that the user knows which
// one to blame.
void report_ended_run() {
  std::vector<std::string> names = rt::running_test_names();
  std::sort(names.begin(), names.end());
  std::string line = "the process was ended ";
  if (names.empty()) {
    line += "before the run was over";
  } else {
    line += names.size() == 1 ? "while test " : "while tests ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i != 0) line += ", ";
      line += '`' + names[i] + '`';
    }
    line += names.size() == 1 ? " was running" : " were running";
  }
  // On standard error itself, not into the ending thread's capture buffer.
  rt::lock_stderr_forever();
  (void)rt::set_capture_target(nullptr);
  write_error_line(line);
}

// The guard after a failed run: the reports are complete, and the process
// ends with status 101 without a further word.
void keep_failing_status() {}

}  // namespace

namespace {

// The process arguments; one that is not valid UTF-8 fails the main thread.
std::vector<std::string> process_args() {
  std::vector<std::string> args;
  args.reserve(rt::raw_args().size());
  for (const char* raw : rt::raw_args()) {
    const std::string_view arg(raw);
    if (!rt::is_valid_utf8(arg))
      rt::fail_process("called `Result::unwrap()` on an `Err` value: " + debug_bytes(arg));
    args.emplace_back(arg);
  }
  return args;
}

}  // namespace

namespace {

// A run's tests, taken once its options are final: the entries, and how many
// tests never became entries because their names rule them out.
struct TakenTests {
  std::vector<TestEntry> entries;
  std::size_t left_out = 0;
  // The longest name of a benchmark among them and those left out.
  std::size_t benchmark_name_width = 0;
};

// Where a run's tests come from; called once, after the options are final.
// `whole`: every test is wanted, whatever the selection.
class TestSource {
 public:
  virtual ~TestSource() = default;
  virtual TakenTests take(const RunOptions& options, bool whole) = 0;
  // For a listing: hands the tests that `take` would give to `visit`, one at
  // a time, until it returns false.
  virtual void each(const RunOptions& options, const TestVisitor& visit) = 0;
};

// A list made beforehand.
class GivenTests final : public TestSource {
 public:
  explicit GivenTests(std::vector<TestEntry> tests) : tests_(std::move(tests)) {}
  TakenTests take(const RunOptions&, bool) override { return {std::move(tests_), 0}; }
  void each(const RunOptions&, const TestVisitor& visit) override {
    for (const TestEntry& entry : tests_)
      if (!visit(entry)) return;
  }

 private:
  std::vector<TestEntry> tests_;
};

// The registered tests: only those whose names the selection may take
// become entries, so that a run of a few among many does not make them all.
class RegisteredSource final : public TestSource {
 public:
  TakenTests take(const RunOptions& options, bool whole) override {
    if (whole) return {registered_entries(), 0};
    const TestSelector selector(options);
    RegisteredEntries taken = registered_entries(name_check(options, selector));
    return {std::move(taken.entries), taken.left_out, taken.benchmark_name_width};
  }

  // No list at all: each entry is made for its turn only.
  void each(const RunOptions& options, const TestVisitor& visit) override {
    const TestSelector selector(options);
    (void)visit_registered_entries(
        name_check(options, selector),
        [](const void* context, const TestEntry& entry) {
          return (*static_cast<const TestVisitor*>(context))(entry);
        },
        &visit);
  }

 private:
  // Accepts every name when no filter can rule one out.
  static NameCheck name_check(const RunOptions& options, const TestSelector& selector) {
    if (options.filters.empty() && options.skip.empty()) return {};
    return NameCheck{.accepts =
                         [](const void* context, std::string_view name) {
                           return static_cast<const TestSelector*>(context)->name_passes(name);
                         },
                     .context = &selector};
  }
};

void run_from(const std::vector<std::string>& args, TestSource& source);

}  // namespace

void run_static(std::span<const TestEntry* const> tests) {
  const std::vector<std::string> args = process_args();
  std::vector<TestEntry> entries;
  entries.reserve(tests.size());
  for (const TestEntry* entry : tests) entries.push_back(*entry);
  run_with_args(args, std::move(entries));
}

void run_registered() {
  const std::vector<std::string> args = process_args();
  RegisteredSource source;
  run_from(args, source);
}

void run_with_args(const std::vector<std::string>& args, std::vector<TestEntry> tests) {
  GivenTests source(std::move(tests));
  run_from(args, source);
}

namespace {

void run_from(const std::vector<std::string>& args, TestSource& source) {
  // Relative report paths name what they name now, before any test can
  // change the working directory.
  (void)start_directory();
  ParseResult parsed = parse_run_options(args);
  if (auto* error = std::get_if<ParseError>(&parsed)) {
    write_error_line(error->message);
    rt::exit_process(101);
  }
  if (auto* help = std::get_if<HelpShown>(&parsed)) {
    if (help->write_error) {
      write_error_line("io error when printing help: " + help->write_error->message);
      rt::exit_process(101);
    }
    return;
  }
  RunOptions& options = std::get<RunOptions>(parsed);

  // The build-system protocol: a bad variable ends the process before
  // anything is printed or created.
  rt::Result<TestProtocol> protocol = read_test_protocol(/*for_run=*/!options.list);
  if (!protocol) {
    write_error_line(protocol.error().message);
    rt::exit_process(101);
  }
  if (options.filters.empty() && protocol.value().test_filter)
    options.filters.push_back(*protocol.value().test_filter);
  options.shard = protocol.value().shard;
  options.xml_output_file = protocol.value().xml_output_file;
  options.suite_name = suite_name(args.empty() ? std::string_view() : std::string_view(args[0]));
  const RunnerExtension* extension = runner_extension();
  if (extension != nullptr && extension->adjust_options != nullptr) {
    if (std::optional<std::string> refused = extension->adjust_options(options)) {
      write_error_line(*refused);
      rt::exit_process(101);
    }
  }

  // Every end from here on, but a crash or an abort, removes the
  // premature-exit file first.
  PrematureExitFile premature_exit;
  if (const auto& path = protocol.value().premature_exit_file) {
    rt::Result<PrematureExitFile> created = PrematureExitFile::create(*path);
    if (!created) {
      write_error_line(created.error().message);
      rt::exit_process(101);
    }
    premature_exit = std::move(created).value();
  }
  const auto end_normally = [&premature_exit](std::optional<std::string> error_line,
                                              int status) {
    rt::Result<void> removed = premature_exit.remove();
    if (error_line) write_error_line(*error_line);
    if (!removed) {
      write_error_line(removed.error().message);
      status = 101;
    }
    if (status != 0) rt::exit_process(status);
  };

  if (options.list) {
    rt::Result<void> listed = list_tests(
        options, [&](const TestVisitor& visit) { source.each(options, visit); });
    if (!listed) end_normally("io error when listing tests: " + listed.error().message, 101);
    end_normally(std::nullopt, 0);
    return;
  }

  if (const auto& path = protocol.value().shard_status_file) {
    rt::Result<void> touched = touch_shard_status_file(*path);
    if (!touched) end_normally(touched.error().message, 101);
  }

  std::optional<rt::Result<bool>> verdict;
  {
    const RunCapture run_capture(!options.no_capture);
    // The thread count is resolved here, once, for the run loop and the
    // writers alike: a bad VORN_TEST_THREADS ends the process before the log
    // file is touched or anything is printed.
    if (!options.test_threads) options.test_threads = default_thread_count();
    options.test_timeout = test_timeout_from_env();
    // A front-end hears of every test of the run, selected or not.
    const bool hook = extension != nullptr && extension->run_starting != nullptr;
    TakenTests tests = source.take(options, hook);
    if (hook) extension->run_starting(options, tests.entries);
    // A test that ends the process must not end it as if the run were over:
    // the reports are incomplete and the premature-exit file stays.
    rt::set_exit_guard(&report_ended_run);
    verdict.emplace(run_tests(options, std::move(tests.entries), tests.left_out,
                              tests.benchmark_name_width));
    // A failed run ends with its failing status whoever ends the process
    // from now on: a thread a test left behind, or a front-end's clean-up,
    // that calls exit(0) must not turn it into a pass.
    // (A run after a failed one in the same process, which a front-end may
    // start, does not lift it.)
    static bool failed_before = false;
    const bool passed = *verdict && verdict->value();
    failed_before = failed_before || !passed;
    rt::set_exit_guard(failed_before ? &keep_failing_status : nullptr);
    if (extension != nullptr && extension->run_finished != nullptr)
      extension->run_finished(*verdict && verdict->value());
  }

  if (!*verdict) end_normally("io error when running tests: " + verdict->error().message, 101);
  // Failed tests end the process here, unless the front-end returns a
  // failed run to its caller (the exit guard keeps the status failing).
  const bool returns = extension != nullptr && extension->returns_failed_run;
  end_normally(std::nullopt, verdict->value() || returns ? 0 : 101);
}

}  // namespace

}  // namespace vorn::runner
