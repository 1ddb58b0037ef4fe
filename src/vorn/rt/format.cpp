// Formatting: the splicing behind `format`, and the formatted print
// operations.
#include "vorn/rt/format.hpp"

#include <string>
#include <string_view>

#include "vorn/rt/print.hpp"

namespace vorn::detail {

void format_braces_are_unmatched() {}
void format_placeholders_differ_from_arguments() {}

void format_splice(rt::TextBuffer& out, rt::TextRef text, const FormatArgument* args,
                   std::size_t count) {
  std::size_t next = 0;
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size; ++i) {
    const char c = text.data[i];
    if (c != '{' && c != '}') continue;
    const bool pair = i + 1 < text.size;
    if (c == '{' && pair && text.data[i + 1] == '}') {
      out.append(text.data + run, i - run);
      // The format was checked against the arguments; a placeholder beyond
      // them (only possible through this function called directly) stays.
      if (next < count) {
        args[next].write(out, args[next].value);
        ++next;
      } else {
        out.append("{}", 2);
      }
      ++i;
      run = i + 1;
    } else if (pair && text.data[i + 1] == c) {
      out.append(text.data + run, i + 1 - run);
      ++i;
      run = i + 1;
    }
  }
  out.append(text.data + run, text.size - run);
}

void print_text(rt::TextRef text, bool to_stderr) {
  const std::string_view bytes(text.data, text.size);
  if (to_stderr) rt::print_err(bytes);
  else rt::print_out(bytes);
}

void print_line(rt::TextRef text, bool to_stderr) {
  std::string line(text.data, text.size);
  line += '\n';
  print_text(line, to_stderr);
}

}  // namespace vorn::detail
