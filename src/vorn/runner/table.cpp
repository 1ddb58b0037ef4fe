// The run-time side of table-driven and typed tests.
#include "vorn/runner/table.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "vorn/rt/format.hpp"
#include "vorn/rt/section_tree.hpp"

namespace vorn::detail {
namespace {

bool is_identifier_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The start of the bracket group that ends at `end` (just past its closer).
std::size_t group_start(std::string_view text, std::size_t end) {
  int depth = 0;
  for (std::size_t i = end; i-- > 0;) {
    const char c = text[i];
    if (c == ')' || c == ']' || c == '>' || c == '}') ++depth;
    else if ((c == '(' || c == '[' || c == '<' || c == '{') && --depth == 0) return i;
  }
  return 0;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// The name one parameter declares: its last identifier, once array and
// function suffixes are dropped ("int (&values)[3]" and "int (*f)(int)" name
// `values` and `f`).
std::string_view declared_name(std::string_view parameter) {
  for (;;) {
    parameter = trim(parameter);
    if (parameter.empty() || (parameter.back() != ']' && parameter.back() != ')')) break;
    const std::size_t open = group_start(parameter, parameter.size());
    const std::string_view inner = trim(parameter.substr(open + 1, parameter.size() - open - 2));
    if (parameter.back() == ')' && (inner.starts_with('*') || inner.starts_with('&'))) {
      parameter = inner;
      continue;
    }
    if (open == 0) break;
    parameter = parameter.substr(0, open);
  }
  std::size_t end = parameter.size();
  while (end > 0 && !is_identifier_byte(parameter[end - 1])) --end;
  std::size_t begin = end;
  while (begin > 0 && is_identifier_byte(parameter[begin - 1])) --begin;
  return parameter.substr(begin, end - begin);
}

// The names in a parameter list as written, "(int side, const std::map<int, int>& m)",
// the parameters split at the commas outside brackets.
std::vector<std::string_view> parameter_names(std::string_view list) {
  if (list.starts_with('(')) list.remove_prefix(1);
  if (list.ends_with(')')) list.remove_suffix(1);
  std::vector<std::string_view> names;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= list.size(); ++i) {
    const char c = i < list.size() ? list[i] : ',';
    if (c == '(' || c == '<' || c == '[' || c == '{') ++depth;
    else if (c == ')' || c == '>' || c == ']' || c == '}') --depth;
    else if (c == ',' && depth == 0) {
      names.push_back(declared_name(list.substr(start, i - start)));
      start = i + 1;
    }
  }
  return names;
}

}  // namespace

void print_row(const char* parameters, const rt::TextBuffer* values, std::size_t count) {
  // Once for the test, not again on each pass its sections take.
  if (rt::SectionTree::current_pass() > 1) return;
  const std::vector<std::string_view> names = parameter_names(parameters);
  std::string line = "row: ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) line += ", ";
    if (i < names.size() && !names[i].empty()) {
      line += names[i];
      line += " = ";
    }
    line.append(values[i].data(), values[i].size());
  }
  print_line(std::move(line), false);
}

}  // namespace vorn::detail
