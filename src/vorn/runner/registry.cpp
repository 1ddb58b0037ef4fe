// The process-wide table of macro-registered tests.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "vorn/runner/table.hpp"
#include "vorn/runner/test.hpp"

namespace vorn {
namespace {

// A registered test with the storage of its name.
struct Node {
  std::string name;
  TestEntry entry;
};

struct Registry {
  std::deque<Node> nodes;  // stable addresses
  std::vector<const TestEntry*> entries;
  bool sorted = false;
};

// Constructed on first use: registrars run during static initialisation, in
// an order across files that nobody controls.
Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

// The namespaces around the marker struct named in `scope`, a
// `__PRETTY_FUNCTION__` such as
// "static constexpr const char* a::b::{anonymous}::vorn_caller_f::scope()",
// as "a::b::" (anonymous namespaces left out).
std::string enclosing_namespaces(std::string_view scope) {
  const std::size_t marker = scope.find("vorn_caller_");
  if (marker == std::string_view::npos) return {};
  std::string_view path = scope.substr(0, marker);
  const std::size_t space = path.rfind(' ');
  if (space != std::string_view::npos) path.remove_prefix(space + 1);
  std::string out;
  constexpr std::string_view anonymous_gcc = "{anonymous}::";
  constexpr std::string_view anonymous_clang = "(anonymous namespace)::";
  while (!path.empty()) {
    if (path.starts_with(anonymous_gcc)) {
      path.remove_prefix(anonymous_gcc.size());
    } else if (path.starts_with(anonymous_clang)) {
      path.remove_prefix(anonymous_clang.size());
    } else {
      std::size_t sep = path.find("::");
      if (sep == std::string_view::npos) sep = path.size() - 2;
      out.append(path.substr(0, sep + 2));
      path.remove_prefix(sep + 2);
    }
  }
  return out;
}

// "at {source_path}:{line}:{column}" of the test's name, for a message that
// names where a test was registered.
std::string position_of(const TestRegistration& r) {
  if (r.source_path.empty()) return "at an unknown position";
  return "at " + std::string(r.source_path) + ":" + std::to_string(r.start_line) + ":" +
         std::to_string(r.start_col);
}

}  // namespace

namespace detail {

TestResult termination_failure(long long status) {
  return TestResult::failure("the test returned a termination value with a non-zero status code (" +
                             std::to_string(status) + ") which indicates a failure");
}

namespace {

// Registers `test` as "{namespaces}{function}{suffix}". The position spans the
// name written at the test's position: the last part of `function` (a
// fixture's test is "{fixture}::{name}").
void add_named(const StaticTest& test, std::string_view namespaces, std::string_view suffix,
               TestBody body) {
  Registry& r = registry();
  Node& node = r.nodes.emplace_back();
  node.name = namespaces;
  node.name.append(test.function);
  node.name.append(suffix);
  node.entry = test.entry;
  if (body != nullptr) node.entry.test = body;
  TestRegistration& reg = node.entry.registration;
  reg.name = node.name;
  reg.source_path = test.where.file_name();
  reg.start_line = reg.end_line = test.where.line();
  reg.start_col = test.where.column() + test.name_offset;
  const std::size_t last = test.function.rfind("::");
  const std::size_t written = last == std::string_view::npos ? test.function.size()
                                                             : test.function.size() - last - 2;
  reg.end_col = reg.start_col + static_cast<std::uint32_t>(written);
  r.entries.push_back(&node.entry);
  r.sorted = false;
}

}  // namespace

int add_test(const StaticTest& test) {
  add_named(test, enclosing_namespaces(test.scope), {}, nullptr);
  return 0;
}

int add_test_group(const StaticTest& group, const StaticCase* cases, std::size_t count) {
  const std::string namespaces = enclosing_namespaces(group.scope);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string suffix =
        "::" + (cases[i].label.empty() ? std::to_string(i) : std::string(cases[i].label));
    add_named(group, namespaces, suffix, cases[i].body);
  }
  return 0;
}

}  // namespace detail

void register_test(const TestEntry& entry) {
  Registry& r = registry();
  Node& node = r.nodes.emplace_back();
  node.name = entry.registration.name;
  node.entry = entry;
  node.entry.registration.name = node.name;
  r.entries.push_back(&node.entry);
  r.sorted = false;
}

RegisteredTests registered_tests() {
  Registry& r = registry();
  if (!r.sorted) {
    std::stable_sort(r.entries.begin(), r.entries.end(), [](const TestEntry* a, const TestEntry* b) {
      return a->registration.name < b->registration.name;
    });
    for (std::size_t i = 1; i < r.entries.size(); ++i) {
      const TestRegistration& first = r.entries[i - 1]->registration;
      const TestRegistration& second = r.entries[i]->registration;
      if (first.name == second.name) {
        const std::string message = "error: the test name '" + std::string(first.name) +
                                    "' is registered twice: " + position_of(first) + " and " +
                                    position_of(second) + "\n";
        std::fwrite(message.data(), 1, message.size(), stderr);
        std::exit(101);
      }
    }
    r.sorted = true;
  }
  return {r.entries.data(), r.entries.size()};
}

}  // namespace vorn
