// The process-wide table of macro-registered tests.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/rt/symbols.hpp"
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

constexpr std::size_t npos = std::string_view::npos;

bool is_identifier_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The namespaces around the marker `caller` in a qualified name as a compiler
// writes it, as "a::b::" (anonymous namespaces left out): a signature such as
// "static const char* a::b::{anonymous}::vorn_caller_f::scope()", or a
// demangled name such as "a::b::(anonymous namespace)::vorn_caller_f". The
// parts are read backwards from the marker, so that a return type before them
// is never taken for one; an ABI tag ("v1[abi:x]") adds nothing to the name.
std::string namespaces_from_text(std::string_view text, std::string_view caller) {
  std::size_t at = text.size();
  for (;;) {
    at = at == 0 ? npos : text.rfind(caller, at - 1);
    if (at == npos) return {};
    const std::size_t after = at + caller.size();
    if ((at == 0 || !is_identifier_byte(text[at - 1])) &&
        (after == text.size() || !is_identifier_byte(text[after])))
      break;
  }
  std::vector<std::string_view> parts;
  while (at >= 2 && text.substr(at - 2, 2) == "::") {
    std::size_t stop = at - 2;  // just past the part
    if (stop > 0 && text[stop - 1] == ']') {
      stop = text.rfind('[', stop - 1);
      if (stop == npos) break;
    }
    std::size_t first = stop;
    if (first > 0 && (text[first - 1] == '}' || text[first - 1] == ')')) {
      first = text.rfind(text[first - 1] == '}' ? '{' : '(', first - 1);
      if (first == npos) break;
    } else {
      while (first > 0 && is_identifier_byte(text[first - 1])) --first;
    }
    if (first == stop) break;
    parts.push_back(text.substr(first, stop - first));
    at = first;
  }
  std::string out;
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    if (*part == "{anonymous}" || *part == "(anonymous namespace)") continue;
    out.append(*part);
    out.append("::");
  }
  return out;
}

// The same from the marker's mangled name, such as
// "N1a1b12_GLOBAL__N_113vorn_caller_fE": a nested name whose parts are each
// a length in decimal and that many bytes, "_GLOBAL__N_1" standing for an
// anonymous namespace and an ABI tag ("B5cxx11") adding nothing. A name in
// any other form is read from the demangler's text.
std::string namespaces_from_mangled(const char* name, std::string_view caller) {
  std::string_view rest = name;
  const bool nested = rest.starts_with('N');
  if (nested) rest.remove_prefix(1);
  std::string out;
  while (!rest.empty()) {
    const bool tag = rest.front() == 'B';
    if (tag) rest.remove_prefix(1);
    std::size_t digits = 0;
    std::size_t length = 0;
    while (digits < rest.size() && digits < 6 && rest[digits] >= '0' && rest[digits] <= '9')
      length = length * 10 + static_cast<std::size_t>(rest[digits++] - '0');
    if (digits == 0 || length > rest.size() - digits) break;
    const std::string_view part = rest.substr(digits, length);
    rest.remove_prefix(digits + length);
    if (tag) continue;
    if (part == caller) {
      if (rest == (nested ? "E" : "")) return out;
      break;
    }
    if (!part.starts_with("_GLOBAL__N")) {
      out.append(part);
      out.append("::");
    }
  }
  return namespaces_from_text(rt::demangle(name), caller);
}

// The namespaces around a macro-made test, as "a::b::".
std::string enclosing_namespaces(const detail::StaticTest& test) {
  if (test.scope_form == detail::ScopeForm::Mangled)
    return namespaces_from_mangled(test.scope(), test.caller);
  return namespaces_from_text(test.scope(), test.caller);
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
  reg.source_path = test.file;
  reg.start_line = reg.end_line = test.line;
  reg.start_col = test.column + test.name_offset;
  const std::size_t last = test.function.rfind("::");
  const std::size_t written = last == std::string_view::npos ? test.function.size()
                                                             : test.function.size() - last - 2;
  reg.end_col = reg.start_col + static_cast<std::uint32_t>(written);
  r.entries.push_back(&node.entry);
  r.sorted = false;
}

}  // namespace

int add_test(const StaticTest& test) {
  add_named(test, enclosing_namespaces(test), {}, nullptr);
  return 0;
}

int add_test_group(const StaticTest& group, const StaticCase* cases, std::size_t count) {
  const std::string namespaces = enclosing_namespaces(group);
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
