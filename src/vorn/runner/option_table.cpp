// The option table, with the help line of every option, and the long help.
#include "vorn/runner/option_table.hpp"

#include <optional>

#include "vorn/runner/extension.hpp"

namespace vorn::runner {

namespace {

// Defines the options that the runner accepts, with their help, and composes the full usage text.
// Two small builders make the rows, and the resulting table is built once and shared by reference.
// The parser's table is a copy with one more row, while the usage text is rendered from the
// shorter one, so the extra name is accepted but not shown. Rows hold views, not copies, of their
// texts, so these must outlive the tables; here they are string literals.
OptionSpec flag(std::optional<char> short_name, std::string_view long_name,
                std::string_view description) {
  return {short_name, long_name, "", description, false, false};
}

// Either name may be absent, but a row needs one of them to be found. Unless `repeatable` is set,
// giving the option twice makes the parse fail with RepeatedOption.
OptionSpec valued(std::optional<char> short_name, std::optional<std::string_view> long_name,
                  std::string_view hint, std::string_view description, bool repeatable = false) {
  return {short_name, long_name, hint, description, true, repeatable};
}

// Row order shows: it is the order of the help blocks, and of several repeated options the one
// that comes first here is reported. Lookup returns the first match, so a name used twice would
// hide the later row.
OptionTable make_option_table() {
  // Z has no long name, so queries must ask for "Z"; "-Zunstable-options" and "-Z
  // unstable-options" record the same value. Line breaks within a description start new rows in
  // the help, but the leading spaces and blank lines written here are dropped when it is wrapped.
  return {
      flag({}, "include-ignored", "Run ignored and not ignored tests"),
      flag({}, "ignored", "Run only ignored tests"),
      flag({}, "force-run-in-process",
           "Forces tests to run in-process when the build makes a failure abort the process "
           "instead of unwinding"),
      flag({}, "exclude-should-panic", "Excludes tests marked as vorn::expect_failure"),
      flag({}, "test", "Run tests and not benchmarks"),
      flag({}, "bench", "Run benchmarks instead of tests"),
      flag({}, "list", "List all tests and benchmarks"),
      flag({}, "fail-fast", "Don't start new tests after the first failure"),
      flag('h', "help", "Display this message"),
      valued({}, "logfile", "PATH", "Write logs to the specified file (deprecated)"),
      flag({}, "no-capture", "don't capture stdout/stderr of each task, allow printing directly"),
      valued({}, "test-threads", "n_threads",
             "Number of threads used for running tests in parallel"),
      valued({}, "skip", "FILTER",
             "Skip tests whose names contain FILTER (this flag can be used multiple times)",
             /*repeatable=*/true),
      flag('q', "quiet",
           "Display one character per test instead of one line. Alias to --format=terse"),
      flag({}, "exact", "Exactly match filters rather than by substring"),
      valued({}, "color", "auto|always|never",
             "Configure coloring of output:\n"
             "    auto   = colorize if stdout is a tty and tests are run on serially (default);\n"
             "    always = always colorize output;\n"
             "    never  = never colorize output;\n"),
      valued({}, "format", "pretty|terse|json|junit",
             "Configure formatting of output:\n"
             "    pretty = Print verbose output;\n"
             "    terse  = Display one character per test;\n"
             "    json   = Output a json document;\n"
             "    junit  = Output a JUnit document\n"),
      flag({}, "show-output", "Show captured stdout of successful tests"),
      valued('Z', {}, "unstable-options",
             "Enable preview-only flags:\n"
             "    unstable-options = Allow use of experimental features"),
      flag({}, "report-time",
           "Show execution time of each test.\n"
           "\n"
           "Threshold values for colorized output can be configured via\n"
           "`VORN_TEST_TIME_UNIT`, `VORN_TEST_TIME_INTEGRATION` and\n"
           "`VORN_TEST_TIME_DOCTEST` environment variables.\n"
           "\n"
           "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
           "Durations must be specified in milliseconds, e.g. `500,2000` means that the warn time\n"
           "is 0.5 seconds, and the critical time is 2 seconds.\n"
           "\n"
           "Not available for --format=terse"),
      flag({}, "ensure-time",
           "Treat excess of the test execution time limit as error.\n"
           "\n"
           "Threshold values for this option can be configured via\n"
           "`VORN_TEST_TIME_UNIT`, `VORN_TEST_TIME_INTEGRATION` and\n"
           "`VORN_TEST_TIME_DOCTEST` environment variables.\n"
           "\n"
           "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
           "\n"
           "`CRITICAL_TIME` here means the limit that should not be exceeded by test.\n"),
      flag({}, "shuffle", "Run tests in random order"),
      valued({}, "shuffle-seed", "SEED",
             "Run tests in random order; seed the random number generator with SEED"),
  };
}

}  // namespace

// Built on the first call and kept until the program ends, so a parse result may hold a pointer to
// it for as long as it likes.
const OptionTable& option_table() {
  static const OptionTable table = make_option_table();
  return table;
}

const OptionTable& parser_option_table() {
  static const OptionTable table = [] {
    // A copy, so the table used for the help stays unchanged.
    OptionTable t = option_table();
    // Added at the end, which keeps the index of every other row equal in both tables. It is a
    // separate option to the parser: a query for "no-capture" does not see it, and giving both
    // spellings once each is not a repeat.
    t.push_back(flag({}, "nocapture", ""));
    return t;
  }();
  return table;
}

namespace {

// Appended as written, without the wrapping that descriptions get, so line breaks and columns are
// set by hand. Option names mentioned here are plain text and do not follow changes to the table.
constexpr std::string_view kLongHelp =
    "The FILTER string is tested against the name of all tests, and only those\n"
    "tests whose names contain the filter are run. Multiple filter strings may\n"
    "be passed, which will run all tests matching any of the filters.\n"
    "\n"
    "By default, all tests are run in parallel. This can be altered with the\n"
    "--test-threads flag when running tests (set it to 1).\n"
    "\n"
    "By default, the tests are run in alphabetical order. Use --shuffle to run\n"
    "the tests in random order. Pass the generated \"shuffle seed\" to\n"
    "--shuffle-seed to run the tests in the same order again. Note that\n"
    "--shuffle and --shuffle-seed do not affect whether the tests are run in\n"
    "parallel.\n"
    "\n"
    "All tests have their standard output and standard error captured by default.\n"
    "This can be overridden with the --no-capture flag to a value other than \"0\".\n"
    "Logging is not captured by default.\n"
    "\n"
    "Test Attributes:\n"
    "\n"
    "    `VORN_TEST`            - Declares a function as a test to be run. The function\n"
    "                             takes no arguments.\n"
    "    `VORN_BENCH`           - Declares a function as a benchmark to be run. The\n"
    "                             function takes one argument, the benchmark handle\n"
    "                             (`vorn::Bencher&`).\n"
    "    `vorn::expect_failure` - Used with `VORN_TEST`: the test passes only if the\n"
    "                             code fails (a failed check, an explicit failure or\n"
    "                             a thrown exception). An expected message may be\n"
    "                             given, which the failure message must contain:\n"
    "                             VORN_TEST(name, vorn::expect_failure(\"overflow\"))\n"
    "    `vorn::ignore`         - Used with `VORN_TEST`: the test runner ignores the\n"
    "                             test during normal runs. Running with --ignored or\n"
    "                             --include-ignored runs it.\n";

}  // namespace

std::string usage_text(std::string_view program) {
  // The rendered options already end in a line feed, so the two added here leave two blank lines
  // before the long help.
  std::string text =
      render_usage(option_table(), "Usage: " + std::string(program) + " [OPTIONS] [FILTERS...]") +
      "\n\n" + std::string(kLongHelp);
  // With no extension, or one whose usage is empty, nothing is added, not even the separating line
  // feed.
  if (const RunnerExtension* extension = runner_extension();
      extension != nullptr && !extension->usage.empty()) {
    // The long help ends in a line feed, so this one makes a single blank line. The extension's
    // text follows unchanged and must bring its own final line feed if one is wanted.
    text += "\n";
    text += extension->usage;
  }
  return text;
}

}  // namespace vorn::runner
