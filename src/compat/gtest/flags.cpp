// The GoogleTest flags: their variables, the environment and the command
// line; and the filter language.
#include "flags.hpp"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gtest/gtest-flags.h"
#include "vorn/rt/process.hpp"

// GoogleTest's defaults; the environment is read over them below.
namespace testing {
// These variables are the shared store of every flag source, each writing over the one before: the
// defaults here, then the environment during static initialisation, then the command line through
// read_gtest_flags, then whatever the program assigns. flags_in_force copies them when
// RUN_ALL_TESTS runs. The "*" is also a marker: flags_in_force reads exactly this text as no
// filter given.
std::string FLAGS_gtest_filter = "*";
bool FLAGS_gtest_list_tests = false;
std::string FLAGS_gtest_output;
bool FLAGS_gtest_shuffle = false;
std::int32_t FLAGS_gtest_random_seed = 0;
std::int32_t FLAGS_gtest_repeat = 1;
bool FLAGS_gtest_also_run_disabled_tests = false;
bool FLAGS_gtest_fail_fast = false;
bool FLAGS_gtest_brief = false;
std::string FLAGS_gtest_color = "auto";
bool FLAGS_gtest_break_on_failure = false;
std::string FLAGS_gtest_death_test_style = "fast";
bool FLAGS_gtest_recreate_environments_when_repeating = false;
std::string FLAGS_gtest_flagfile;
bool FLAGS_gtest_print_time = true;
bool FLAGS_gtest_print_utf8 = true;
std::int32_t FLAGS_gtest_stack_trace_depth = 100;
bool FLAGS_gtest_catch_exceptions = true;
bool FLAGS_gtest_throw_on_failure = false;
bool FLAGS_gtest_install_failure_signal_handler = false;
bool FLAGS_gtest_show_internal_stack_frames = false;
}  // namespace testing

namespace testing::internal {
namespace {

// Decides which rule apply uses to read the value, and through which lookup function it finds the
// variable.
enum class Kind { boolean, text, integer };

// One row of the table of known flags. The name stands without its "--gtest_" or "GTEST_" prefix,
// which the readers add or strip.
struct Flag {
  std::string_view name;
  Kind kind;
  // When false, read_environment passes the flag over, so only the command line, a flag file or
  // the program can set it.
  bool from_environment;
};

// The table is constexpr, so it is ready when read_environment walks it during static
// initialisation. A new row also needs a branch for its name in the code for its kind: a name
// without one falls through to break_on_failure, color or random_seed, and would overwrite that
// variable.
constexpr Flag kFlags[] = {
    {"filter", Kind::text, true},
    {"list_tests", Kind::boolean, false},
    {"output", Kind::text, true},
    {"shuffle", Kind::boolean, true},
    {"random_seed", Kind::integer, true},
    {"repeat", Kind::integer, true},
    {"also_run_disabled_tests", Kind::boolean, true},
    {"fail_fast", Kind::boolean, true},
    {"brief", Kind::boolean, true},
    {"color", Kind::text, true},
    {"break_on_failure", Kind::boolean, true},
    {"death_test_style", Kind::text, true},
    {"recreate_environments_when_repeating", Kind::boolean, true},
    // GoogleTest does not read GTEST_FLAGFILE.
    {"flagfile", Kind::text, false},
    {"print_time", Kind::boolean, true},
    {"print_utf8", Kind::boolean, true},
    {"stack_trace_depth", Kind::integer, true},
    {"catch_exceptions", Kind::boolean, true},
    {"throw_on_failure", Kind::boolean, true},
    {"install_failure_signal_handler", Kind::boolean, true},
    {"show_internal_stack_frames", Kind::boolean, true},
};

// GoogleTest's rule: false when the value starts with '0', 'f' or 'F'.
bool boolean_value(std::string_view value) {
  // Only the first character counts, and an empty value is true: "False" and "0" give false, while
  // "no" and "off" give true. The test for empty comes first, since value[0] needs a character.
  return value.empty() || (value[0] != '0' && value[0] != 'f' && value[0] != 'F');
}

// Takes an optional sign and then decimal digits to the end of the text: "+7" gives 7 and "-12"
// gives -12, while "", "-", "1 " and "0x1" give nothing.
std::optional<long long> integer_value(std::string_view value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  if (i == value.size()) return std::nullopt;
  long long n = 0;
  for (; i < value.size(); ++i) {
    if (value[i] < '0' || value[i] > '9') return std::nullopt;
    // Tested before the multiplication, so n is at most 2^53 there and n * 10 + 9 stays near
    // 9.0e16, well inside 64 bits. A long run of digits is refused here instead of overflowing;
    // apply narrows what passes to 32 bits.
    if (n > (1LL << 53)) return std::nullopt;
    n = n * 10 + (value[i] - '0');
  }
  return negative ? -n : n;
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char holds for non-ASCII bytes where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Shared by apply, which only checks the text with it, and flags_in_force, which converts it, so a
// colour the program assigned itself meets the same rule as one from the command line. Case does
// not matter.
std::optional<ColorFlag> color_value(std::string_view value) {
  const std::string v = lower(value);
  if (v == "auto") return ColorFlag::automatic;
  if (v == "yes" || v == "true" || v == "t" || v == "1") return ColorFlag::yes;
  if (v == "no" || v == "false" || v == "f" || v == "0") return ColorFlag::no;
  return std::nullopt;
}

// Returns the variable itself for apply to write to. The last return serves break_on_failure and
// also catches a name that has no branch, so call it only with boolean rows of kFlags.
bool& boolean_variable(std::string_view name) {
  if (name == "list_tests") return FLAGS_gtest_list_tests;
  if (name == "shuffle") return FLAGS_gtest_shuffle;
  if (name == "also_run_disabled_tests") return FLAGS_gtest_also_run_disabled_tests;
  if (name == "fail_fast") return FLAGS_gtest_fail_fast;
  if (name == "brief") return FLAGS_gtest_brief;
  if (name == "recreate_environments_when_repeating")
    return FLAGS_gtest_recreate_environments_when_repeating;
  if (name == "print_time") return FLAGS_gtest_print_time;
  if (name == "print_utf8") return FLAGS_gtest_print_utf8;
  if (name == "catch_exceptions") return FLAGS_gtest_catch_exceptions;
  if (name == "throw_on_failure") return FLAGS_gtest_throw_on_failure;
  if (name == "install_failure_signal_handler") return FLAGS_gtest_install_failure_signal_handler;
  if (name == "show_internal_stack_frames") return FLAGS_gtest_show_internal_stack_frames;
  return FLAGS_gtest_break_on_failure;
}

// As boolean_variable, for the text rows; here color is the one reached by falling through.
std::string& text_variable(std::string_view name) {
  if (name == "filter") return FLAGS_gtest_filter;
  if (name == "output") return FLAGS_gtest_output;
  if (name == "death_test_style") return FLAGS_gtest_death_test_style;
  if (name == "flagfile") return FLAGS_gtest_flagfile;
  return FLAGS_gtest_color;
}

// Stores one flag's value in its variable; `source` names it in an error
// ("--gtest_repeat", "GTEST_REPEAT").
std::optional<std::string> apply(const Flag& flag, std::optional<std::string_view> value,
                                 const std::string& source) {
  // Only a boolean flag may stand without "=": a bare --gtest_repeat gives "--gtest_repeat needs a
  // value (--gtest_repeat=...)". Past this check the other kinds may dereference value. Wherever
  // apply returns an error, the variable keeps its earlier value.
  if (flag.kind != Kind::boolean && !value)
    return source + " needs a value (" + source + "=...)";
  if (flag.kind == Kind::boolean) {
    boolean_variable(flag.name) = !value || boolean_value(*value);
    return std::nullopt;
  }
  if (flag.kind == Kind::integer) {
    const std::optional<long long> n = integer_value(*value);
    // The range is checked on the 64-bit number, before the casts below narrow it to 32 bits:
    // 2147483648 is refused and does not wrap to a negative count.
    if (!n || *n < INT32_MIN || *n > INT32_MAX)
      return source + " must be an integer (was `" + std::string(*value) + "`)";
    if (flag.name == "repeat") {
      FLAGS_gtest_repeat = static_cast<std::int32_t>(*n);
    } else if (flag.name == "stack_trace_depth") {
      FLAGS_gtest_stack_trace_depth = static_cast<std::int32_t>(*n);
    } else {
      // What is left among the integer rows is random_seed, which may not be negative; repeat and
      // stack_trace_depth above take negative numbers.
      if (*n < 0)
        return source + " must be an integer >= 0 (was `" + std::string(*value) + "`)";
      FLAGS_gtest_random_seed = static_cast<std::int32_t>(*n);
    }
    return std::nullopt;
  }
  if (flag.name == "color" && !color_value(*value))
    return source + " must be yes, no or auto (was `" + std::string(*value) + "`)";
  if (flag.name == "death_test_style" && *value != "fast" && *value != "threadsafe")
    return source + " must be fast or threadsafe (was `" + std::string(*value) + "`)";
  // The value is a view into an argument or a line of a flag file that may be gone after the call,
  // so the variable takes a copy. filter, output and flagfile arrive here unchecked; an output
  // value is first examined by output_path.
  text_variable(flag.name) = std::string(*value);
  return std::nullopt;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The pattern must cover the whole name, not a part of it. For "a*bc" on "abxbc", the star first
// stands for nothing and "b" matches, but "c" fails on "x"; the star then takes "b", then "bx",
// after which "bc" matches the rest.
bool pattern_matches(std::string_view pattern, std::string_view name) {
  // Iterative wildcard match with backtracking to the last '*'.
  std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    // A '*' is a wildcard first, also over a '*' in the name: taken for
    // that character, it left no point to come back to.
    if (p < pattern.size() && pattern[p] == '*') {
      // star remembers where the '*' is and resume where its text starts in the name; at first it
      // stands for no characters.
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last '*' takes one more character and the pattern goes on after it.
      // Going back to an earlier '*' is not needed: its part matched as early as possible, which
      // leaves the most name for the later ones.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up, so only trailing stars may remain: "ab*" matches "ab", but "ab?" does
  // not, since '?' needs a character.
  return p == pattern.size();
}


// Goes on after a bad value, so the remaining variables are still read, and returns the first
// error in table order. It runs before main, so the error is kept for run_all_tests to refuse.
std::optional<std::string> read_environment() {
  std::optional<std::string> first_error;
  for (const Flag& flag : kFlags) {
    if (!flag.from_environment) continue;
    // For example, random_seed is read from GTEST_RANDOM_SEED.
    const std::string variable = "GTEST_" + upper(flag.name);
    std::optional<std::string> value = vorn::rt::env_var(variable.c_str());
    std::string source = variable;
    // Bazel's --test_filter, which GoogleTest takes for its filter.
    // Empty, it is unset, as the runner reads it (the build protocol's rule),
    // not a filter that selects nothing.
    if (!value && flag.name == "filter") {
      // source follows the variable really read, because apply names it in its error text.
      source = "TESTBRIDGE_TEST_ONLY";
      value = vorn::rt::env_var(source.c_str());
      if (value && value->empty()) value.reset();
    }
    // Bazel's --test_runner_fail_fast, which GoogleTest takes only as "1".
    if (!value && flag.name == "fail_fast" &&
        vorn::rt::env_var("TESTBRIDGE_TEST_RUNNER_FAIL_FAST") == "1") {
      source = "TESTBRIDGE_TEST_RUNNER_FAIL_FAST";
      value = "1";
    }
    if (!value) continue;
    std::optional<std::string> error = apply(flag, *value, source);
    if (error && !first_error) first_error = std::move(error);
  }
  return first_error;
}

// Read once the variables above have their defaults (the same file
// initialises them in order), before main.
const std::optional<std::string> g_environment_error = read_environment();

}  // namespace

// Empty when the environment was accepted. run_all_tests asks this before it looks at the command
// line, so GTEST_COLOR=blue is refused even when --gtest_color=no is given.
const std::optional<std::string>& environment_error() { return g_environment_error; }

namespace {

// Declared ahead because the two functions call each other: a flag can name a file, and a line of
// that file is again a flag.
std::optional<std::string> read_flag_file(const std::string& path, int depth);

// One --gtest_NAME[=VALUE] argument (or line of a flag file) stored in its
// variable.
std::optional<std::string> read_one_flag(const std::string& arg, int depth) {
  // The argument must start with "--gtest_", which both callers check: the 8 below is the length
  // of that prefix. In "--gtest_repeat=3" the '=' is at 14, so the name is the 6 characters from
  // 8, "repeat". Only the first '=' splits; later ones belong to the value.
  const std::size_t equals = arg.find('=');
  const std::string_view name =
      std::string_view(arg).substr(8, equals == std::string::npos ? std::string::npos : equals - 8);
  // Stays unset without a '=', which differs from an empty value: "--gtest_filter" is an error,
  // "--gtest_filter=" sets an empty filter.
  std::optional<std::string_view> value;
  if (equals != std::string::npos) value = std::string_view(arg).substr(equals + 1);
  const Flag* known = nullptr;
  for (const Flag& flag : kFlags)
    if (flag.name == name) known = &flag;
  if (known == nullptr)
    return "unsupported GoogleTest flag `" + arg + "` (see --help for those accepted)";
  std::optional<std::string> error = apply(*known, value, "--gtest_" + std::string(name));
  // apply has just stored the path, so the file is read from the variable. Its flags overwrite
  // those given earlier and are overwritten by arguments that follow.
  if (!error && known->name == "flagfile") return read_flag_file(FLAGS_gtest_flagfile, depth + 1);
  return error;
}

// GoogleTest's flag file: one flag a line, as on the command line, empty
// lines skipped; its flags take effect where the file is named. A file
// naming itself, directly or not, is stopped after a few rounds.
std::optional<std::string> read_flag_file(const std::string& path, int depth) {
  // Arguments of the command line have depth 0 and the file they name depth 1, so eight nested
  // files are read and a ninth is refused. This bounds the recursion.
  if (depth > 8) return "--gtest_flagfile `" + path + "` names flag files too deep";
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr)
    return "cannot open the --gtest_flagfile `" + path + "`: " + std::strerror(errno);
  // A pipe serves (--gtest_flagfile=<(...)), so the file is read to its
  // end, but only so far: a device that never ends (/dev/zero) took memory
  // until the process was killed.
  constexpr std::size_t kLongest = 1 << 20;
  std::string text;
  char buffer[4096];
  // The size is tested before each read, so text ends at most one buffer over the limit. Exactly 1
  // MiB is still accepted, and one byte more is enough for the refusal below.
  for (std::size_t n; text.size() <= kLongest && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    text.append(buffer, n);
  // fread returns 0 at the end of the file and on an error alike; ferror tells them apart, and
  // must be asked before fclose ends the stream.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return "cannot read the --gtest_flagfile `" + path + "`";
  // Refused before any line is applied, so a file that is too long sets no flag.
  if (text.size() > kLongest) return "the --gtest_flagfile `" + path + "` is longer than 1 MiB";
  std::optional<std::string> first_error;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a line feed still counts; start then moves past the size and the loop
    // ends.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    std::optional<std::string> error;
    // Stricter than the command line, where other arguments are kept for later: here a comment or
    // an indented flag is an error. The check also guarantees the prefix that read_one_flag cuts
    // off.
    if (!line.starts_with("--gtest_"))
      error = "the --gtest_flagfile `" + path + "` has a line that is no GoogleTest flag: `" +
              line + "`";
    else
      error = read_one_flag(line, depth);
    // Later lines are still applied after a bad one; only the first error is returned.
    if (error && !first_error) first_error = std::move(error);
  }
  return first_error;
}

}  // namespace

// Removes the GoogleTest flags from args and stores them, leaving the rest in order. {"prog",
// "--gtest_repeat=2", "--", "--gtest_x"} becomes {"prog", "--", "--gtest_x"}. The shortened list
// is handed back even when an error is returned.
std::optional<std::string> read_gtest_flags(std::vector<std::string>& args) {
  std::optional<std::string> first_error;
  std::vector<std::string> kept;
  kept.reserve(args.size());
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Element 0 is taken for the program's name and kept unread, so a list passed in must not
    // start with a flag.
    if (i == 0 || options_ended || !arg.starts_with("--gtest_")) {
      if (i != 0 && arg == "--") options_ended = true;
      kept.push_back(arg);
      continue;
    }
    std::optional<std::string> error = read_one_flag(arg, 0);
    if (error && !first_error) first_error = std::move(error);
  }
  // Only after the loop, since arg refers to an element of the old list.
  args = std::move(kept);
  return first_error;
}

// Checks the seed and the colour again, because the program can assign the variables without
// passing through apply. After an error flags is only partly filled and must not be used.
std::optional<std::string> flags_in_force(GtestFlags& flags) {
  // Starts afresh, so a second RUN_ALL_TESTS inherits nothing from the first, such as the repeat
  // count program_entry sets to 1 in a death test's child.
  flags = GtestFlags();
  // Left unset for "*", so adjust_options keeps the runner's own name filters as they are. An
  // empty text is not "*" and is passed on as a filter.
  if (FLAGS_gtest_filter != "*") flags.filter = FLAGS_gtest_filter;
  flags.list_tests = FLAGS_gtest_list_tests;
  if (!FLAGS_gtest_output.empty()) flags.output = FLAGS_gtest_output;
  flags.shuffle = FLAGS_gtest_shuffle;
  // Must come before the cast below, which would turn -1 into 18446744073709551615.
  if (FLAGS_gtest_random_seed < 0)
    return "GTEST_FLAG(random_seed) is " + std::to_string(FLAGS_gtest_random_seed) +
           ", should be >= 0";
  flags.random_seed = static_cast<std::uint64_t>(FLAGS_gtest_random_seed);
  // Zero is let through: the loop in program_entry then makes no run.
  flags.repeat = FLAGS_gtest_repeat;
  flags.also_run_disabled_tests = FLAGS_gtest_also_run_disabled_tests;
  flags.fail_fast = FLAGS_gtest_fail_fast;
  flags.brief = FLAGS_gtest_brief;
  const std::optional<ColorFlag> color = color_value(FLAGS_gtest_color);
  if (!color) return "GTEST_FLAG(color) is `" + FLAGS_gtest_color + "`, should be yes, no or auto";
  // "auto" is left unset, so it does not override a colour mode the runner's own options chose.
  if (*color != ColorFlag::automatic) flags.color = color;
  flags.break_on_failure = FLAGS_gtest_break_on_failure;
  flags.recreate_environments_when_repeating = FLAGS_gtest_recreate_environments_when_repeating;
  return std::nullopt;
}

// The pattern lists hold views into text_, so the filter owns its text, and that text must not
// change while the patterns are in use. The first '-' divides it: "A.*-A.Slow:B.*" selects by
// "A.*" and rejects by both "A.Slow" and "B.*".
GtestFilter::GtestFilter(std::string filter) : text_(std::move(filter)) {
  const std::string_view text = text_;
  const std::size_t dash = text.find('-');
  std::string_view positive = text.substr(0, dash);
  // Only before a negative part is an empty positive part "*": the empty
  // filter (--gtest_filter=, GTEST_FILTER=) selects no test, as under
  // GoogleTest.
  if (positive.empty() && dash != std::string_view::npos) positive = "*";
  // For the empty filter this adds one empty pattern, which matches no name that has a character.
  positive_.add(positive);
  if (dash != std::string_view::npos) negative_.add(text.substr(dash + 1));
}

// Splits at each ':', so "A.x:B.*" puts "A.x" into exact and "B.*" into wildcards. An empty piece,
// as after a trailing ':', goes into exact and matches only an empty name.
void GtestFilter::Patterns::add(std::string_view patterns) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = patterns.find(':', start);
    const std::string_view one =
        patterns.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    // Plain names are kept apart so that match finds them with one lookup; a long list of full
    // names then costs no pattern matching for each test.
    if (one.find_first_of("*?") == std::string_view::npos) exact.insert(one);
    else wildcards.push_back(one);
    if (colon == std::string_view::npos) return;
    start = colon + 1;
  }
}

bool GtestFilter::Patterns::match(std::string_view name) const {
  if (exact.contains(name)) return true;
  for (const std::string_view pattern : wildcards)
    if (pattern_matches(pattern, name)) return true;
  return false;
}

// A negative match wins over a positive one: with "A.*-A.Slow", A.Fast is selected and A.Slow is
// not.
bool GtestFilter::matches(std::string_view name) const {
  return positive_.match(name) && !negative_.match(name);
}

// Splits FORMAT[:PATH] at the first ':', so a path may contain more of them. "json" gives
// test_detail.json, and "xml:out/" for the program bin/t gives out/t.xml.
OutputPath output_path(std::string_view value, std::string_view program) {
  const std::size_t colon = value.find(':');
  const std::string_view format = value.substr(0, colon);
  const std::string_view path =
      colon == std::string_view::npos ? std::string_view() : value.substr(colon + 1);
  OutputPath out;
  if (format == "json") {
    out.format = OutputFormat::json;
  } else if (format != "xml") {
    // path stays unset here, so callers must look at error before they use it.
    out.error = "--gtest_output supports xml and json only (was `" + std::string(value) + "`)";
    return out;
  }
  const std::string extension = format == "xml" ? ".xml" : ".json";
  if (path.empty()) {
    out.path = "test_detail" + extension;
  } else if (path.back() == '/') {
    // The report in a directory is named after the last component of the program's path; without a
    // '/' the whole name is used.
    const std::size_t slash = program.rfind('/');
    const std::string_view base = program.substr(slash == std::string_view::npos ? 0 : slash + 1);
    out.path = std::string(path) + std::string(base) + extension;
  } else {
    // Any other path is taken as written, with no extension added.
    out.path = std::string(path);
  }
  return out;
}

// Written by hand and not built from kFlags, so a change to a flag in the table needs the same
// change here. entry.cpp hands this text to the runner in its extension record.
const std::string_view kGtestFlagsUsage =
    "GoogleTest flags (this executable is built with vorn's GoogleTest compatibility\n"
    "library; each flag is also read from its GTEST_ variable, GTEST_FILTER for\n"
    "--gtest_filter, but --gtest_list_tests and --gtest_flagfile):\n"
    "\n"
    "    --gtest_filter=POSITIVE[-NEGATIVE]\n"
    "                        Run the tests whose GoogleTest name (Suite.Name)\n"
    "                        matches one of the ':'-separated POSITIVE patterns\n"
    "                        and none of the NEGATIVE ones ('*' and '?' are\n"
    "                        wildcards)\n"
    "    --gtest_list_tests  List the tests in GoogleTest's format\n"
    "    --gtest_output=xml[:PATH]\n"
    "                        Also write the JUnit report to PATH (default\n"
    "                        test_detail.xml; a PATH ending in '/' is a directory)\n"
    "    --gtest_output=json[:PATH]\n"
    "                        Also write GoogleTest's JSON report to PATH (default\n"
    "                        test_detail.json); with --gtest_list_tests, either\n"
    "                        writes GoogleTest's listing document\n"
    "    --gtest_shuffle     Run the tests in random order\n"
    "    --gtest_random_seed=N\n"
    "                        Seed of the shuffled order (0: from the clock)\n"
    "    --gtest_repeat=N    Run N times (a negative N: until a run fails)\n"
    "    --gtest_also_run_disabled_tests\n"
    "                        Run DISABLED_ tests too\n"
    "    --gtest_fail_fast   Don't start new tests after the first failure\n"
    "    --gtest_brief       One character per passing test (as --format terse)\n"
    "    --gtest_color=yes|no|auto\n"
    "                        As --color always|never|auto\n"
    "    --gtest_break_on_failure\n"
    "                        Accepted, and without effect\n"
    "    --gtest_death_test_style=fast|threadsafe\n"
    "                        How a death test makes its child: fork (fast), or\n"
    "                        start the program afresh (threadsafe)\n"
    "    --gtest_recreate_environments_when_repeating\n"
    "                        Set the global environments up and tear them down\n"
    "                        around each run of --gtest_repeat\n"
    "    --gtest_flagfile=PATH\n"
    "                        Read flags from PATH, one a line\n"
    "    --gtest_print_time, --gtest_print_utf8, --gtest_stack_trace_depth,\n"
    "    --gtest_catch_exceptions, --gtest_throw_on_failure,\n"
    "    --gtest_install_failure_signal_handler, --gtest_show_internal_stack_frames\n"
    "                        Accepted, and without effect\n"
    "\n"
    "Sharding: GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX and GTEST_SHARD_STATUS_FILE, as\n"
    "TEST_TOTAL_SHARDS, TEST_SHARD_INDEX and TEST_SHARD_STATUS_FILE (which win when\n"
    "set). Bazel's --test_filter\n"
    "(TESTBRIDGE_TEST_ONLY) is the GoogleTest filter when neither --gtest_filter\n"
    "nor GTEST_FILTER gives one, and its --test_runner_fail_fast\n"
    "(TESTBRIDGE_TEST_RUNNER_FAIL_FAST=1) is --gtest_fail_fast when neither\n"
    "--gtest_fail_fast nor GTEST_FAIL_FAST is given.\n";

}  // namespace testing::internal
