// The suite name: declared, or derived from the program path.
#include "vorn/runner/suite_name.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vorn/rt/text.hpp"

namespace vorn {
namespace {

// Every declaration in the order the static initialisers ran. Constructed
// on first use, since declarations run during static initialisation.
std::vector<std::string_view>& declarations() {
  static auto* names = new std::vector<std::string_view>();
  return *names;
}

}  // namespace

namespace detail {

int declare_suite_name(const char* name) {
  declarations().push_back(name);
  return 0;
}

}  // namespace detail

namespace runner {

std::string suite_name_from_path(std::string_view program_path) {
  const std::size_t slash = program_path.rfind('/');
  const std::string_view file =
      slash == std::string_view::npos ? program_path : program_path.substr(slash + 1);
  std::string out;
  std::size_t i = 0;
  while (i < file.size()) {
    const char c = file[i];
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
      out.push_back(c);
    } else if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else {
      // A whole character becomes one '_'; so does each run of bytes that
      // does not decode.
      out.push_back('_');
      i += rt::decode_utf8(file, i).length;
      continue;
    }
    ++i;
  }
  return out.empty() ? "tests" : out;
}

std::string suite_name(std::string_view program_path) {
  const std::vector<std::string_view>& names = declarations();
  if (names.empty()) return suite_name_from_path(program_path);
  for (std::string_view other : names) {
    if (other != names.front()) {
      std::fprintf(stderr, "error: the suite name is declared twice: `%.*s` and `%.*s`\n",
                   static_cast<int>(names.front().size()), names.front().data(),
                   static_cast<int>(other.size()), other.data());
      std::exit(101);
    }
  }
  return std::string(names.front());
}

}  // namespace runner
}  // namespace vorn
