// The GoogleTest flags a compatibility executable accepts, from its command
// line (--gtest_NAME[=VALUE]), from the GTEST_NAME environment variables and
// from the program (GTEST_FLAG_SET, gtest/gtest-flags.h), and the GoogleTest
// filter language.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace testing::internal {

enum class ColorFlag { automatic, yes, no };

// The flags a run goes by, read from the GTEST_FLAG variables when it starts.
struct GtestFlags {
  std::optional<std::string> filter;  // none for "*"
  bool list_tests = false;
  std::optional<std::string> output;  // none for ""
  bool shuffle = false;
  std::uint64_t random_seed = 0;      // 0: chosen from the clock
  long long repeat = 1;               // negative: for ever
  bool also_run_disabled_tests = false;
  bool fail_fast = false;
  bool brief = false;
  std::optional<ColorFlag> color;     // none for "auto": the runner's --color holds
  bool break_on_failure = false;
  bool recreate_environments_when_repeating = false;
};

// Every --gtest_ argument before a "--" is taken out of `args` (args[0], the
// program, is kept) and stored in its GTEST_FLAG variable; a
// --gtest_flagfile's lines are read as flags in its place. The first unknown
// --gtest_ flag or bad value gives the error text (without "error: "); the
// others are still taken out.
std::optional<std::string> read_gtest_flags(std::vector<std::string>& args);

// The first bad value among the GTEST_ variables, which the flags start
// from when the program starts.
const std::optional<std::string>& environment_error();

// The flags as the variables hold them now; an error text for a value set
// in the program that no command line could give.
std::optional<std::string> flags_in_force(GtestFlags& flags);

// A --gtest_filter value, read once: "POSITIVE[-NEGATIVE]", each a
// ':'-separated list of patterns with '*' (any text) and '?' (any one
// character); an empty positive part before a '-' is "*", and the empty
// filter matches no name. A pattern without a wildcard is looked up in a
// hash set, so that a filter naming thousands of tests (as a tool that deals
// tests out writes) costs each test one lookup, as under GoogleTest, rather
// than a match against every pattern.
class GtestFilter {
 public:
  explicit GtestFilter(std::string filter);
  GtestFilter(const GtestFilter&) = delete;
  GtestFilter& operator=(const GtestFilter&) = delete;

  // Whether `name` ("Suite.Name") matches.
  bool matches(std::string_view name) const;

 private:
  struct Patterns {
    std::unordered_set<std::string_view> exact;
    std::vector<std::string_view> wildcards;
    void add(std::string_view patterns);
    bool match(std::string_view name) const;
  };
  std::string text_;  // the patterns' text
  Patterns positive_;
  Patterns negative_;
};

enum class OutputFormat { xml, json };

// The file a --gtest_output value names ("xml", "json:file.json",
// "xml:dir/"), given the program path: test_detail.xml (or .json) without a
// path, <program>.xml (or .json) in a directory; an error text for anything
// else.
struct OutputPath {
  OutputFormat format = OutputFormat::xml;
  std::optional<std::string> path;
  std::optional<std::string> error;
};
OutputPath output_path(std::string_view value, std::string_view program);

// The usage text of these flags, for --help.
extern const std::string_view kGtestFlagsUsage;

}  // namespace testing::internal
