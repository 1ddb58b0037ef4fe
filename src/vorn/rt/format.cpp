// Formatting: the splicing behind `format`, and the formatted print
// operations.
#include "vorn/rt/format.hpp"

#include "vorn/rt/print.hpp"

namespace vorn::detail {

void format_braces_are_unmatched() {}
void format_placeholders_differ_from_arguments() {}

std::string format_splice(std::string_view text, const std::string* args, std::size_t count) {
  std::size_t size = text.size();
  for (std::size_t i = 0; i < count; ++i) size += args[i].size();
  std::string out;
  out.reserve(size);
  std::size_t next = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool pair = i + 1 < text.size();
    if (c == '{' && pair && text[i + 1] == '}') {
      // The format was checked against the arguments; a placeholder beyond
      // them (only possible through this function called directly) stays.
      if (next < count) out += args[next++];
      else out += "{}";
      ++i;
    } else if ((c == '{' || c == '}') && pair && text[i + 1] == c) {
      out += c;
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

void print_text(std::string_view text, bool to_stderr) {
  if (to_stderr) rt::print_err(text);
  else rt::print_out(text);
}

void print_line(std::string text, bool to_stderr) {
  text += '\n';
  print_text(text, to_stderr);
}

}  // namespace vorn::detail
