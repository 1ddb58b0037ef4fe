// A small, general command-line tokeniser and the renderer of the "Options:"
// block of a usage text. Knows nothing of tests.
//
// Rules: an argument of two or more bytes starting with "-" is option-like,
// everything else is free; "--" ends option parsing; "--name[=value]" is a
// long option (a one-byte name is looked up as a short name); "-abc" is a
// cluster of short names, where an option taking a value ends the cluster and
// takes the rest as its value. Repeats of non-repeatable options are reported
// after every argument was accepted, in table order.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorn::runner {

// One row of an option table.
struct OptionSpec {
  std::optional<char> short_name;
  std::optional<std::string_view> long_name;
  std::string_view hint;  // the value's word in the usage text; empty for flags
  std::string_view description;
  bool takes_value = false;
  bool repeatable = false;
};

using OptionTable = std::vector<OptionSpec>;

// One occurrence of an option: bare (a flag) or with its value.
using Occurrence = std::optional<std::string>;

// The result of a successful parse.
class ParsedCommandLine {
 public:
  // For each option of the table, its occurrences in command-line order.
  std::vector<std::vector<Occurrence>> occurrences;
  // Free arguments in command-line order.
  std::vector<std::string> free;

  // The queries take a long name or a one-character short name of the table
  // (a one-character name is looked up as a short name).
  bool present(std::string_view name) const;
  std::optional<std::string> value(std::string_view name) const;
  std::vector<std::string> values(std::string_view name) const;

  const OptionTable* table = nullptr;

 private:
  std::size_t index_of(std::string_view name) const;
};

struct CommandLineError {
  enum class Kind { MissingValue, UnknownOption, RepeatedOption, UnexpectedValue };
  Kind kind;
  std::string name;

  // "Unrecognized option: '{name}'", "Argument to option '{name}' missing",
  // "Option '{name}' given more than once", "Option '{name}' does not take an
  // argument".
  std::string message() const;
};

// Tokenises `args` (without the program name) against `table`, which must
// outlive the result.
std::variant<ParsedCommandLine, CommandLineError> parse_command_line(
    const OptionTable& table, std::span<const std::string> args);

// The usage text: `brief`, "\n\nOptions:\n", one block per option joined by
// "\n", and a final "\n".
std::string render_usage(const OptionTable& table, std::string_view brief);

}  // namespace vorn::runner
