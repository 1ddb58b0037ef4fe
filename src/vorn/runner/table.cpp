// The run-time side of table-driven and typed tests.
#include "vorn/runner/table.hpp"

#include <vector>

#include "vorn/rt/format.hpp"

namespace vorn::detail {
namespace {

bool is_identifier_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The names in a parameter list as written, "(int side, const std::map<int, int>& m)":
// the last identifier of each parameter, the parameters split at the commas
// outside brackets.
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
      std::string_view parameter = list.substr(start, i - start);
      std::size_t end = parameter.size();
      while (end > 0 && !is_identifier_byte(parameter[end - 1])) --end;
      std::size_t begin = end;
      while (begin > 0 && is_identifier_byte(parameter[begin - 1])) --begin;
      names.push_back(parameter.substr(begin, end - begin));
      start = i + 1;
    }
  }
  return names;
}

}  // namespace

void print_row(std::string_view parameters, const std::string* values, std::size_t count) {
  const std::vector<std::string_view> names = parameter_names(parameters);
  std::string line = "row: ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) line += ", ";
    if (i < names.size() && !names[i].empty()) {
      line += names[i];
      line += " = ";
    }
    line += values[i];
  }
  print_line(std::move(line), false);
}

TestResult termination_result(long long status) {
  return status == 0 ? TestResult::success() : termination_failure(status);
}

}  // namespace vorn::detail
