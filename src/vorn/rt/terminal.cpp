// Terminal descriptions, read through the terminfo library (libtinfo).
#include "vorn/rt/terminal.hpp"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string_view>
#include <utility>

// term.h defines many short macros (lines, columns, ...); keep it last.
#include <term.h>

namespace vorn::rt {

namespace {

// A string capability, or null when the description lacks it.
const char* string_capability(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return nullptr;
  return value;
}

// Drops the padding marks "$<5>", "$<2.5*/>" of old terminals: they
// are instructions for the library's output routine, not bytes to send.
std::string without_padding(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, 2, "$<") == 0) {
      std::size_t j = i + 2;
      bool digits = false;
      while (j < text.size() &&
             (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == '.')) {
        digits = true;
        ++j;
      }
      while (j < text.size() && (text[j] == '*' || text[j] == '/')) ++j;
      if (digits && j < text.size() && text[j] == '>') {
        i = j + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

// The capability expanded with one numeric parameter (0 when it takes none).
std::string expand(const char* capability, long parameter) {
  char* expanded = tparm(const_cast<char*>(capability), parameter, 0L, 0L, 0L, 0L, 0L, 0L, 0L, 0L);
  return expanded == nullptr ? std::string() : without_padding(expanded);
}

}  // namespace

std::optional<Terminal> Terminal::from_env() {
  const char* name = std::getenv("TERM");
  if (name == nullptr || *name == '\0') return std::nullopt;

  // Loads the description into the library's current terminal; with an error
  // pointer given, a missing description is reported here, never printed.
  int status = 0;
  if (setupterm(name, STDOUT_FILENO, &status) != 0 || status != 1) return std::nullopt;

  Terminal terminal;
  const char* setaf = string_capability("setaf");
  const char* setab = string_capability("setab");
  const int colours = tigetnum(const_cast<char*>("colors"));
  if (setaf != nullptr && setab != nullptr) {
    for (int n = 0; n < 8; ++n) {
      if (colours > n) terminal.starts_[n] = expand(setaf, n);
    }
  }
  for (const char* reset : {"sgr0", "sgr", "op"}) {
    if (const char* value = string_capability(reset)) {
      terminal.reset_ = expand(value, 0);
      break;
    }
  }

  // Everything needed is copied; drop the loaded description.
  TERMINAL* loaded = cur_term;
  set_curterm(nullptr);
  del_curterm(loaded);
  return terminal;
}

Terminal Terminal::from_strings(std::array<std::string, 8> starts, std::string reset) {
  Terminal terminal;
  for (std::size_t n = 0; n < starts.size(); ++n) terminal.starts_[n] = std::move(starts[n]);
  terminal.reset_ = std::move(reset);
  return terminal;
}

const std::string& Terminal::colour_start(Colour colour) const {
  return starts_[static_cast<int>(colour)];
}

bool stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace vorn::rt
