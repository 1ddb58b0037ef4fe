// Fuzz target: how InitGoogleTest splits argv (split_arguments).
//
// Every --gtest_ argument before the first "--" goes to GoogleTest; "--"
// with everything after it goes to the runner, and so does every other
// argument that the runner's own tokeniser, given that argument alone, reads
// as one of its options (a refusal of its value included), together with the
// next argument when the option wants one and none is attached. Everything
// else is left for the program. Both lists keep the order of argv.
//
// Input: the arguments after the program, separated by NUL.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "arguments.hpp"
#include "common.hpp"
#include "vorn/runner/option_parser.hpp"
#include "vorn/runner/option_table.hpp"

using vorn::runner::CommandLineError;
using vorn::runner::ParsedCommandLine;

namespace {

// How many arguments from `i` on the runner's tokeniser reads as one of its
// options (0: none).
std::size_t runner_option_at(const std::vector<std::string>& args, std::size_t i) {
  const std::string& arg = args[i];
  const auto parsed = vorn::runner::parse_command_line(vorn::runner::parser_option_table(),
                                                       std::span<const std::string>(&arg, 1));
  if (const auto* p = std::get_if<ParsedCommandLine>(&parsed)) return p->free.empty() ? 1 : 0;
  switch (std::get<CommandLineError>(parsed).kind) {
    case CommandLineError::Kind::UnknownOption: return 0;
    case CommandLineError::Kind::MissingValue: return i + 1 < args.size() ? 2 : 1;
    default: return 1;
  }
}

// For each argument: 'k' kept for the program, 'g' GoogleTest's, 'r' the
// runner's.
std::string reference_split(const std::vector<std::string>& args) {
  std::string to(args.size(), 'k');
  for (std::size_t i = 1; i < args.size();) {
    if (args[i] == "--") {
      for (; i < args.size(); ++i) to[i] = 'r';
      break;
    }
    if (args[i].starts_with("--gtest_")) {
      to[i++] = 'g';
      continue;
    }
    const std::size_t n = runner_option_at(args, i);
    if (n == 0) {
      ++i;
      continue;
    }
    for (std::size_t k = 0; k < n; ++k) to[i + k] = 'r';
    i += n;
  }
  return to;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 2048) return 0;
  std::vector<std::string> args{"prog"};
  for (std::string& a : fuzz::split_nul({reinterpret_cast<const char*>(data), size})) args.push_back(std::move(a));
  const std::string to = reference_split(args);
  std::string where = "split " + to + "\n";
  for (const std::string& a : args) where += "arg " + fuzz::printable(a) + "\n";

  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  const testing::internal::SplitArguments split = testing::internal::split_arguments(argv);
  std::vector<std::string> gtest{args[0]}, runner;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (to[i] == 'g') gtest.push_back(args[i]);
    if (to[i] == 'r') runner.push_back(args[i]);
  }
  FUZZ_CHECK(split.keep.size() == args.size(), where);
  for (std::size_t i = 0; i < args.size(); ++i)
    FUZZ_CHECK(split.keep[i] == (to[i] == 'k'), where + "at " + std::to_string(i));
  FUZZ_CHECK(split.gtest_flags == gtest, where);
  FUZZ_CHECK(split.runner_args == runner, where);
  return 0;
}
