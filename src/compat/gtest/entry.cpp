// InitGoogleTest and RUN_ALL_TESTS: the GoogleTest flags, the listing in
// GoogleTest's format, and the hand-over of every test to the vorn runner.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "arguments.hpp"
#include "death.hpp"
#include "documents.hpp"
#include "flags.hpp"
#include "registry.hpp"
#include "running.hpp"
#include "vorn/rt/print.hpp"
#include "vorn/rt/process.hpp"
#include "vorn/rt/process_entry.hpp"
#include "vorn/rt/text.hpp"
#include "vorn/runner/build_protocol.hpp"
#include "vorn/runner/entry.hpp"
#include "vorn/runner/extension.hpp"
#include "vorn/runner/option_values.hpp"
#include "vorn/runner/registration.hpp"

namespace testing {
namespace internal {
namespace {

struct Init {
  bool called = false;
  // Whether a command line was taken: a later InitGoogleTest changes
  // nothing, as under GoogleTest (it took the runner's options again, which
  // the runner then refused as given twice).
  bool taken = false;
  int* argc = nullptr;
  char** argv = nullptr;
  // The runner's own options InitGoogleTest took out of argv, in order, and
  // a "--" with the names after it: the runner's command line, less the
  // program.
  std::vector<std::string> runner_args;
  std::optional<std::string> error;  // a bad --gtest_ flag, refused by RUN_ALL_TESTS
};

Init& init_state() {
  static Init state;
  return state;
}

GtestFlags g_flags;
std::string g_program;
long long g_iteration = 0;
// Whether a run of this RUN_ALL_TESTS had a failed test.
bool g_failed = false;
vorn::runner::ReportFormat g_format = vorn::runner::ReportFormat::Pretty;

[[noreturn]] void refuse(const std::string& message) {
  vorn::rt::print_err("error: " + message + "\n");
  vorn::rt::exit_process(101);
}

// Where --gtest_output=json asks for GoogleTest's JSON document of the run.
std::optional<std::string> g_json_output;

// GoogleTest makes the directories of its report (CI passes
// --gtest_output=xml:reports/ before anything made reports/). One that
// cannot be made is reported when the file is created.
void make_parent_directories(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::error_code ignored;
  if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
}

// One of GoogleTest's documents into the file it names; failing that, the
// run fails, as it does when the runner cannot write its reports.
void write_document(const std::string& path, const std::string& text) {
  make_parent_directories(path);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  bool written = file != nullptr;
  int error = errno;
  if (file != nullptr) {
    written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (!written) error = errno;
    if (std::fclose(file) != 0 && written) {
      written = false;
      error = errno;
    }
  }
  if (!written) refuse("cannot write the report `" + path + "`: " + std::strerror(error));
}

bool matches_any(std::string_view name, const std::vector<std::string>& filters, bool exact) {
  for (const std::string& filter : filters)
    if (exact ? name == filter : name.find(filter) != std::string_view::npos) return true;
  return false;
}

// A shard count or index from GTEST_TOTAL_SHARDS / GTEST_SHARD_INDEX, by
// the number rule of the build system's pair (leading zeros allowed: a
// length cap refused "00000000000000000002").
std::optional<std::uint64_t> shard_number(const std::string& text) {
  const std::variant<std::uint64_t, std::string> n = vorn::runner::parse_number(text);
  if (const std::uint64_t* value = std::get_if<std::uint64_t>(&n)) return *value;
  return std::nullopt;
}

std::optional<std::string> gtest_shard(vorn::runner::RunOptions& options) {
  // The build-system pair wins; GoogleTest's is read only without it.
  if (vorn::rt::env_var("TEST_TOTAL_SHARDS") || vorn::rt::env_var("TEST_SHARD_INDEX"))
    return std::nullopt;
  const std::optional<std::string> total = vorn::rt::env_var("GTEST_TOTAL_SHARDS");
  const std::optional<std::string> index = vorn::rt::env_var("GTEST_SHARD_INDEX");
  if (!total && !index) return std::nullopt;
  if (!total) return "GTEST_SHARD_INDEX is `" + *index + "`, but GTEST_TOTAL_SHARDS is not set";
  const std::optional<std::uint64_t> t = shard_number(*total);
  if (!t || *t == 0) return "GTEST_TOTAL_SHARDS is `" + *total + "`, should be a positive integer";
  if (!index) return "GTEST_TOTAL_SHARDS is `" + *total + "`, but GTEST_SHARD_INDEX is not set";
  const std::optional<std::uint64_t> i = shard_number(*index);
  if (!i || *i >= *t)
    return "GTEST_SHARD_INDEX is `" + *index + "`, should be an integer in [0, " +
           std::to_string(*t) + ") (GTEST_TOTAL_SHARDS is `" + *total + "`)";
  if (*t > 1) options.shard = vorn::runner::Shard{*i, *t};
  return std::nullopt;
}

// Bazel's --test_filter arrives as TESTBRIDGE_TEST_ONLY, which GoogleTest
// reads as its filter when neither --gtest_filter nor GTEST_FILTER gives one
// (flags.cpp): a suite's `--test_filter=Suite.*` keeps selecting what it
// selected. The runner has already taken the variable as a name filter of
// its own when its command line had none; that reading is dropped here,
// since a GoogleTest pattern is no substring of a vorn name.
void drop_test_bridge_filter(vorn::runner::RunOptions& options) {
  const std::optional<std::string> bridge = vorn::rt::env_var("TESTBRIDGE_TEST_ONLY");
  if (bridge && options.filters.size() == 1 && options.filters.front() == *bridge)
    options.filters.clear();
}

std::optional<std::string> adjust_options(vorn::runner::RunOptions& options) {
  const TestTable& table = test_table();
  drop_test_bridge_filter(options);
  if (g_flags.filter) {
    // The GoogleTest filter and the runner's own filters must both select a
    // test; the result is handed on as exact names.
    std::vector<std::string> names;
    const GtestFilter filter(*g_flags.filter);
    for (const TestRecord& record : table.tests) {
      if (!filter.matches(record.full_name)) continue;
      if (!options.filters.empty() && !matches_any(record.vorn_name, options.filters, options.exact))
        continue;
      if (!options.skip.empty() && matches_any(record.vorn_name, options.skip, options.exact))
        continue;
      names.push_back(record.vorn_name);
    }
    // No test has the empty name: nothing is selected.
    if (names.empty()) names.emplace_back();
    options.filters = std::move(names);
    options.exact = true;
    options.skip.clear();
  }
  if (!options.shard)
    if (std::optional<std::string> error = gtest_shard(options)) return error;
  std::optional<std::string> output = g_flags.output;
  bool output_from_flag = false;
  g_json_output.reset();
  if (output) {
    const OutputPath path = output_path(*output, g_program);
    if (path.error) return path.error;
    if (path.format == OutputFormat::json) {
      g_json_output = path.path;
    } else {
      options.xml_output_file = path.path;
      output_from_flag = true;
    }
  }
  if (g_flags.shuffle) {
    options.shuffle = true;
    if (g_flags.random_seed != 0) options.shuffle_seed = g_flags.random_seed;
  }
  if (g_flags.also_run_disabled_tests && options.ignored_mode == vorn::runner::IgnoredMode::Normal)
    options.ignored_mode = vorn::runner::IgnoredMode::Include;
  if (g_flags.fail_fast) options.fail_fast = true;
  if (g_flags.brief && options.format == vorn::runner::ReportFormat::Pretty)
    options.format = vorn::runner::ReportFormat::Terse;
  if (g_flags.color) {
    switch (*g_flags.color) {
      case ColorFlag::automatic: options.color = vorn::runner::ColorMode::Auto; break;
      case ColorFlag::yes: options.color = vorn::runner::ColorMode::Always; break;
      case ColorFlag::no: options.color = vorn::runner::ColorMode::Never; break;
    }
  }
  if (std::optional<std::string> error = adjust_for_death_child(options)) return error;
  // GoogleTest's name for the build system's shard status file, which says
  // the executable knows of sharding; the build system's own is touched by
  // the runner.
  if (!options.list && !vorn::rt::env_var("TEST_SHARD_STATUS_FILE"))
    if (const std::optional<std::string> path = vorn::rt::env_var("GTEST_SHARD_STATUS_FILE"))
      if (vorn::rt::Result<void> touched = vorn::runner::touch_shard_status_file(*path); !touched)
        return touched.error().message;
  if (output_from_flag && options.xml_output_file && !options.list)
    make_parent_directories(*options.xml_output_file);
  // A listing or a death test's child writes no report of the run.
  if (options.list || is_death_child()) g_json_output.reset();
  g_format = options.format;
  const bool human = g_format == vorn::runner::ReportFormat::Pretty ||
                     g_format == vorn::runner::ReportFormat::Terse;
  if (g_flags.repeat != 1 && human && !options.list)
    vorn::rt::print_out("\nRepeating all tests (iteration " + std::to_string(g_iteration) +
                        ") . . .\n\n");
  return std::nullopt;
}

void run_starting(const vorn::runner::RunOptions& options, std::span<const vorn::TestEntry> tests) {
  settle_death_test_style();
  start_run(options, tests);
}

void run_finished(bool passed) {
  // Every run of --gtest_repeat runs, failed ones too, as under GoogleTest;
  // RUN_ALL_TESTS then says whether any failed.
  g_failed = g_failed || !passed;
  const bool last = g_flags.repeat >= 0 && g_iteration >= g_flags.repeat;
  // A failure in an environment's TearDown fails the run; the document,
  // which GoogleTest writes after it, still holds the run, and the failure.
  std::vector<std::string> skipped;
  std::exception_ptr failed;
  try {
    skipped = finish_run(last || g_flags.recreate_environments_when_repeating);
  } catch (...) {
    failed = std::current_exception();
  }
  // Each run of --gtest_repeat writes it anew, as under GoogleTest.
  if (g_json_output) write_document(*g_json_output, json_run_document(test_table(), run_record()));
  if (failed) std::rethrow_exception(failed);
  const bool human = g_format == vorn::runner::ReportFormat::Pretty ||
                     g_format == vorn::runner::ReportFormat::Terse;
  // The marker GoogleTest prints for a skipped test, which CMake's
  // gtest_discover_tests looks for to report a test as skipped.
  if (!human || skipped.empty()) return;
  std::string text;
  for (const std::string& name : skipped) text += "[  SKIPPED ] " + name + "\n";
  vorn::rt::print_out(text);
}

vorn::runner::RunnerExtension g_extension{
    .usage = kGtestFlagsUsage,
    .adjust_options = &adjust_options,
    .run_starting = &run_starting,
    .run_finished = &run_finished,
};

// A printed parameter or type on the one line of its test, as GoogleTest
// lists it: its line feeds written "\n" (a listing's reader, CMake's
// gtest_discover_tests, would take the rest for a test of its own), and cut
// with "..." once 250 characters are written. gtest_discover_tests puts a
// type into its CTest names, so these stay the names of a GoogleTest build.
std::string one_line(const std::string& text) {
  constexpr std::size_t kLongest = 250;
  std::string out;
  for (const char c : text) {
    if (out.size() >= kLongest) {
      out += "...";
      break;
    }
    if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// --gtest_list_tests: the suites in registration order, each followed by its
// tests, as GoogleTest lists them.
void list_tests(const TestTable& table) {
  std::string out;
  std::optional<GtestFilter> filter;
  if (g_flags.filter) filter.emplace(*g_flags.filter);
  for (const SuiteRecord& suite : table.suites) {
    bool first = true;
    for (const TestRecord* test : suite.tests) {
      if (filter && !filter->matches(test->full_name)) continue;
      if (first) {
        out += suite.name + ".";
        if (test->descriptor.has_type_param)
          out += "  # TypeParam = " + one_line(test->descriptor.type_param);
        out += "\n";
        first = false;
      }
      out += "  " + test->descriptor.name;
      if (test->descriptor.has_value_param)
        out += "  # GetParam() = " + one_line(test->descriptor.value_param);
      out += "\n";
    }
  }
  vorn::rt::Stdout& stdout_ = vorn::rt::Stdout::get();
  if (!stdout_.write(out) || !stdout_.flush()) refuse("io error when listing tests");
  // With --gtest_output, GoogleTest also writes the listing as a document,
  // which editors read to find each test's file and line.
  if (g_flags.output) {
    const OutputPath path = output_path(*g_flags.output, g_program);
    if (path.error) refuse(*path.error);
    write_document(*path.path, listing_document(path.format, table, g_flags.filter));
  }
}

std::vector<std::string> g_args;
std::vector<char*> g_argv;

void program_entry() {
  const TestTable& table = test_table();
  // A second RUN_ALL_TESTS runs the same tests again.
  static bool tests_registered = false;
  for (const TestRecord& record : table.tests) {
    if (tests_registered) break;
    vorn::TestEntry entry{};
    entry.registration.name = record.vorn_name;
    entry.registration.ignore = record.disabled;
    entry.registration.source_path = record.descriptor.file;
    entry.registration.start_line = entry.registration.end_line =
        static_cast<std::uint32_t>(record.descriptor.line > 0 ? record.descriptor.line : 0);
    entry.registration.start_col = entry.registration.end_col = 1;
    entry.test = &run_current_test;
    vorn::register_test(entry);
  }
  tests_registered = true;
  // A failed run returns to the program, as under GoogleTest, but in a death
  // test's child, which ends where its test ends: what the program does after
  // RUN_ALL_TESTS is no part of the statement under test.
  g_extension.returns_failed_run = !is_death_child();
  vorn::runner::install_runner_extension(&g_extension);
  if (g_flags.list_tests) {
    list_tests(table);
    return;
  }
  const vorn::RegisteredTests registered = vorn::registered_tests();
  // A death test's child runs its test once.
  if (is_death_child()) g_flags.repeat = 1;
  for (g_iteration = 1; g_flags.repeat < 0 || g_iteration <= g_flags.repeat; ++g_iteration)
    vorn::runner::run_static({registered.data, registered.size});
}

}  // namespace

int run_all_tests() {
  Init& init = init_state();
  if (const std::optional<std::string>& error = environment_error()) refuse(*error);
  std::vector<std::string> args;
  if (init.called && init.argc != nullptr && *init.argc > 0) {
    if (init.error) refuse(*init.error);
    // What InitGoogleTest left in argv is the program's, as under
    // GoogleTest, whether the program took it out or not: a flag of its
    // own, or a data file that would otherwise be read as a name filter
    // and select no test.
    args.emplace_back(init.argv[0]);
    args.insert(args.end(), init.runner_args.begin(), init.runner_args.end());
  } else {
    // Without InitGoogleTest the flags are read here, from the process's
    // own arguments.
    args = vorn::rt::startup_args();
    if (std::optional<std::string> error = read_gtest_flags(args)) refuse(*error);
  }
  if (args.empty()) args.emplace_back("tests");
  g_program = args.front();
  if (std::optional<std::string> error = flags_in_force(g_flags)) refuse(*error);
  // The runner reads the arguments from the process entry: it gets them
  // without the GoogleTest flags, in storage that outlives the run.
  g_args = std::move(args);
  g_argv.clear();
  for (std::string& a : g_args) g_argv.push_back(a.data());
  g_argv.push_back(nullptr);
  g_failed = false;
  const int status = vorn::rt::process_main(static_cast<int>(g_args.size()), g_argv.data(), &program_entry);
  return status != 0 || g_failed ? 1 : 0;
}

}  // namespace internal

namespace {

// Takes what is GoogleTest's and the runner's out of the command line
// (read into the flags and `Init::runner_args`); whether each argument is
// left for the program.
std::vector<bool> take_arguments(std::span<char* const> all) {
  // GoogleTest takes its flags out of argv into their GTEST_FLAG variables,
  // so that the program's own parser never sees them and the program can
  // change them before RUN_ALL_TESTS. The runner's own options go the same
  // way, and so do a "--" and the names after it (how vorn_discover_tests
  // names a test): a program that parses what is left, or refuses what it
  // does not know, never sees --test-threads 1.
  internal::Init& init = internal::init_state();
  internal::SplitArguments split = internal::split_arguments(all);
  init.runner_args = std::move(split.runner_args);
  std::optional<std::string> error = internal::read_gtest_flags(split.gtest_flags);
  if (error && !init.error) init.error = std::move(error);
  return std::move(split.keep);
}

template <typename Char>
void leave_for_the_program(int* argc, Char** argv, const std::vector<bool>& keep) {
  int kept = 0;
  for (std::size_t i = 0; i < keep.size(); ++i)
    if (keep[i]) argv[kept++] = argv[i];
  *argc = kept;
  argv[kept] = nullptr;
}

}  // namespace

void InitGoogleTest(int* argc, char** argv) {
  internal::Init& init = internal::init_state();
  if (init.taken) return;
  init.called = true;
  init.argc = argc;
  init.argv = argv;
  if (argc == nullptr || argv == nullptr || *argc <= 0) return;
  init.taken = true;
  leave_for_the_program(argc, argv, take_arguments({argv, static_cast<std::size_t>(*argc)}));
}

void InitGoogleTest(int* argc, wchar_t** argv) {
  internal::Init& init = internal::init_state();
  if (init.taken) return;
  init.called = true;
  init.argc = nullptr;
  if (argc == nullptr || argv == nullptr || *argc <= 0) return;
  init.taken = true;
  // The runner reads the program's name from argv[0]: a narrow copy, as
  // UTF-8, in storage that outlives the run.
  static std::vector<std::string> narrow;
  static std::vector<char*> narrow_argv;
  static int narrow_argc;
  narrow.assign(static_cast<std::size_t>(*argc), std::string());
  for (int i = 0; i < *argc; ++i)
    for (const wchar_t* c = argv[i]; *c != L'\0'; ++c) vorn::rt::append_utf8(narrow[i], static_cast<char32_t>(*c));
  narrow_argv.clear();
  for (std::string& arg : narrow) narrow_argv.push_back(arg.data());
  narrow_argv.push_back(nullptr);
  narrow_argc = *argc;
  init.argc = &narrow_argc;
  init.argv = narrow_argv.data();
  leave_for_the_program(argc, argv, take_arguments({narrow_argv.data(), narrow.size()}));
}

void InitGoogleTest() {
  if (!internal::init_state().taken) internal::init_state().called = false;
}

}  // namespace testing
