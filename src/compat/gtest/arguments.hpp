// How InitGoogleTest splits a command line between GoogleTest, the runner
// and the program.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace testing::internal {

struct SplitArguments {
  // For each argument, whether it is left for the program (the first, the
  // program's path, always is).
  std::vector<bool> keep;
  // The program's path, then every --gtest_ argument before a "--".
  std::vector<std::string> gtest_flags;
  // The runner's options, with the values they take from the next argument,
  // and a "--" with everything after it: the runner's command line, less the
  // program.
  std::vector<std::string> runner_args;
};

// Reads the runner's options as its tokeniser does: "--name[=value]" (a
// one-byte name a short name first), or a cluster of short names that one
// taking a value ends. An argument the tokeniser would refuse as unknown is
// the program's.
SplitArguments split_arguments(std::span<char* const> argv);

}  // namespace testing::internal
