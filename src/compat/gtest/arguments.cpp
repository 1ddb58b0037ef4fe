// The split of InitGoogleTest's command line.
#include "arguments.hpp"

#include <string_view>

#include "vorn/runner/option_parser.hpp"
#include "vorn/runner/option_table.hpp"

namespace testing::internal {
namespace {

const vorn::runner::OptionSpec* short_option(char name) {
  for (const vorn::runner::OptionSpec& option : vorn::runner::parser_option_table())
    if (option.short_name == name) return &option;
  return nullptr;
}

// A one-byte name is a short name first, as the runner's tokeniser reads it.
const vorn::runner::OptionSpec* long_option(std::string_view name) {
  if (name.size() == 1)
    if (const vorn::runner::OptionSpec* option = short_option(name[0])) return option;
  for (const vorn::runner::OptionSpec& option : vorn::runner::parser_option_table())
    if (option.long_name == name) return &option;
  return nullptr;
}

// How many arguments from `at` on are one option of the runner's (the
// option and the value it takes from the next argument): 0 for anything
// else.
int runner_option_length(std::span<char* const> argv, std::size_t at) {
  const std::string_view arg = argv[at];
  const bool value_follows = at + 1 < argv.size();
  if (arg.starts_with("--")) {
    const std::size_t equals = arg.find('=');
    const vorn::runner::OptionSpec* option =
        long_option(arg.substr(2, equals == std::string_view::npos ? std::string_view::npos : equals - 2));
    if (option == nullptr) return 0;
    return option->takes_value && equals == std::string_view::npos && value_follows ? 2 : 1;
  }
  if (arg.size() < 2 || arg[0] != '-') return 0;
  for (std::size_t i = 1; i < arg.size(); ++i) {
    const vorn::runner::OptionSpec* option = short_option(arg[i]);
    if (option == nullptr) return 0;
    if (option->takes_value) return i + 1 == arg.size() && value_follows ? 2 : 1;
  }
  return 1;
}

}  // namespace

SplitArguments split_arguments(std::span<char* const> all) {
  SplitArguments split;
  split.keep.assign(all.size(), true);
  if (all.empty()) return split;
  split.gtest_flags.emplace_back(all[0]);
  for (std::size_t i = 1; i < all.size(); ++i) {
    const std::string_view arg = all[i];
    if (arg == "--") {
      for (; i < all.size(); ++i) {
        split.runner_args.emplace_back(all[i]);
        split.keep[i] = false;
      }
      break;
    }
    if (arg.starts_with("--gtest_")) {
      split.gtest_flags.emplace_back(arg);
      split.keep[i] = false;
      continue;
    }
    for (int n = runner_option_length(all, i); n > 0; --n, ++i) {
      split.runner_args.emplace_back(all[i]);
      split.keep[i] = false;
      if (n == 1) break;
    }
  }
  return split;
}

}  // namespace testing::internal
