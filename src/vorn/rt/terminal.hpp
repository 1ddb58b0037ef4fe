// Terminal descriptions from the terminal capability database.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace vorn::rt {

// Colour numbers of the standard terminal palette.
enum class Colour { Red = 1, Green = 2, Yellow = 3, Cyan = 6 };

// The description of the terminal named by `TERM`.
class Terminal {
 public:
  // The description for `TERM`; nothing when `TERM` is unset or unknown to
  // the database.
  static std::optional<Terminal> from_env();
  // A description with the given strings (colour n starts with `starts[n]`),
  // for tests of the writers.
  static Terminal from_strings(std::array<std::string, 8> starts, std::string reset);

  // The bytes that start `colour`: the expansion of "setaf" with the colour's
  // number when the description has "setaf" and "setab" and more than that
  // many colours; empty otherwise.
  const std::string& colour_start(Colour colour) const;
  // The expansion of the first of "sgr0", "sgr", "op" it has; empty if none.
  const std::string& reset() const { return reset_; }

 private:
  std::string starts_[8];
  std::string reset_;
};

// Whether standard output is a terminal device.
bool stdout_is_terminal();

}  // namespace vorn::rt
