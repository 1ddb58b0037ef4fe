// The GoogleTest flags a compatibility executable accepts, from its command
// line (--gtest_NAME[=VALUE]) and from the GTEST_NAME environment variables,
// and the GoogleTest filter language.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing::internal {

enum class ColorFlag { automatic, yes, no };

struct GtestFlags {
  std::optional<std::string> filter;  // --gtest_filter / GTEST_FILTER
  bool list_tests = false;
  std::optional<std::string> output;  // the value of --gtest_output / GTEST_OUTPUT
  bool shuffle = false;
  std::uint64_t random_seed = 0;      // 0: chosen from the clock
  long long repeat = 1;               // negative: for ever
  bool also_run_disabled_tests = false;
  bool fail_fast = false;
  bool brief = false;
  std::optional<ColorFlag> color;
  bool break_on_failure = false;
};

// The variables first, then every --gtest_ argument before a "--", which is
// taken out of `args` (args[0], the program, is kept). An unknown --gtest_
// flag or a bad value gives the error text (without "error: ").
std::optional<std::string> read_gtest_flags(std::vector<std::string>& args, GtestFlags& flags);

// Whether `name` ("Suite.Name") matches a --gtest_filter value:
// "POSITIVE[-NEGATIVE]", each a ':'-separated list of patterns with '*'
// (any text) and '?' (any one character); an empty positive part is "*".
bool filter_matches(std::string_view filter, std::string_view name);

// The XML file a --gtest_output value names ("xml", "xml:file.xml",
// "xml:dir/"), given the program path; an error text for anything else.
struct OutputPath {
  std::optional<std::string> path;
  std::optional<std::string> error;
};
OutputPath xml_output_path(std::string_view value, std::string_view program);

// The usage text of these flags, for --help.
extern const std::string_view kGtestFlagsUsage;

}  // namespace testing::internal
