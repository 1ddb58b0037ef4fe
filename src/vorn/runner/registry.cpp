// The process-wide table: the tests the macros registered, kept as the
// registering code handed them over, and the hand-made entries; on the first
// request for the table, every test becomes one `TestEntry`, named, sorted.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "vorn/rt/symbols.hpp"
#include "vorn/runner/registration.hpp"
#include "vorn/runner/table.hpp"
#include "vorn/runner/test.hpp"

namespace vorn {
namespace {

// A macro-made test as its registration gave it.
struct MacroTest {
  const void* scope;
  const char* function;
  const char* file;
  const char* label;  // a group's case: its label ("" for the index); else null
  TestBody test;
  BenchBody bench;
  detail::Attributes attributes;
  std::uint32_t line;
  std::uint32_t column;
  std::uint32_t index;  // a group's case: its index
  detail::ScopeForm form;
};

// A hand-made entry with the storage of its name.
struct HandMade {
  std::string name;
  TestEntry entry;
};

struct Registry {
  std::vector<MacroTest> macro_tests;
  std::deque<HandMade> hand_made;  // stable addresses
  // The table, made once.
  bool built = false;
  std::string names;  // every macro-made test's name, end to end
  std::vector<TestEntry> entries;
  std::vector<const TestEntry*> sorted;
};

// Constructed on first use: registrars run during static initialisation, in
// an order across files that nobody controls.
Registry& registry() {
  static Registry* r = [] {
    auto* made = new Registry();
    made->macro_tests.reserve(1024);
    return made;
  }();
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
// a length in decimal and that many bytes, the last the marker,
// "_GLOBAL__N_1" standing for an anonymous namespace and an ABI tag
// ("B5cxx11") adding nothing. A name in any other form is read from the
// demangler's text.
std::string namespaces_from_mangled(const char* name) {
  std::string_view rest = name;
  const bool nested = rest.starts_with('N');
  if (nested) rest.remove_prefix(1);
  std::string out;
  std::string_view last;
  while (!rest.empty() && rest != "E") {
    const bool tag = rest.front() == 'B';
    if (tag) rest.remove_prefix(1);
    std::size_t digits = 0;
    std::size_t length = 0;
    while (digits < rest.size() && digits < 6 && rest[digits] >= '0' && rest[digits] <= '9')
      length = length * 10 + static_cast<std::size_t>(rest[digits++] - '0');
    if (digits == 0 || length > rest.size() - digits) {
      last = {};
      break;
    }
    const std::string_view part = rest.substr(digits, length);
    rest.remove_prefix(digits + length);
    if (tag) continue;
    if (!last.empty() && !last.starts_with("_GLOBAL__N")) {
      out.append(last);
      out.append("::");
    }
    last = part;
  }
  if (!last.empty() && rest == (nested ? "E" : "")) return out;
  const std::string text = rt::demangle(name);
  std::size_t first = text.size();
  while (first > 0 && is_identifier_byte(text[first - 1])) --first;
  return namespaces_from_text(text, std::string_view(text).substr(first));
}

// The namespaces around a macro-made test, as "a::b::".
std::string enclosing_namespaces(const void* scope, detail::ScopeForm form) {
  if (form == detail::ScopeForm::Mangled)
    return namespaces_from_mangled(static_cast<const std::type_info*>(scope)->name());
  // "static consteval const char* a::b::{anonymous}::vorn_caller_f::scope()":
  // the marker is the part before the function's own name.
  std::string_view text = static_cast<const char*>(scope);
  const std::size_t own = text.rfind("::scope(");
  if (own == npos) return {};
  text = text.substr(0, own);
  std::size_t first = text.size();
  while (first > 0 && is_identifier_byte(text[first - 1])) --first;
  return namespaces_from_text(text, text.substr(first));
}

// "at {source_path}:{line}:{column}" of the test's name, for a message that
// names where a test was registered.
std::string position_of(const TestRegistration& r) {
  if (r.source_path.empty()) return "at an unknown position";
  return "at " + std::string(r.source_path) + ":" + std::to_string(r.start_line) + ":" +
         std::to_string(r.start_col);
}

// Fills `entry` from a macro-made test, its name left out. The position
// spans the name written there: the last part of `function` (a fixture's
// test is "{fixture}::{name}").
void fill_entry(TestEntry& entry, const MacroTest& test) {
  TestRegistration& reg = entry.registration;
  const detail::Attributes& a = test.attributes;
  reg.ignore = (a.flags & detail::Attributes::Ignored) != 0;
  if (a.ignore_message != nullptr) reg.ignore_message = std::string_view(a.ignore_message);
  if ((a.flags & detail::Attributes::FailureExpected) != 0)
    reg.expect_failure = a.failure_text == nullptr ? ExpectFailure::any()
                                                   : ExpectFailure::containing(a.failure_text);
  reg.kind = a.kind;
  reg.timeout_seconds = a.timeout_seconds;
  reg.source_path = test.file;
  reg.start_line = reg.end_line = test.line;
  reg.start_col = test.column;
  const std::string_view function = test.function;
  const std::size_t last = function.rfind("::");
  const std::size_t written = last == npos ? function.size() : function.size() - last - 2;
  reg.end_col = reg.start_col + static_cast<std::uint32_t>(written);
  entry.test = test.test;
  entry.bench = test.bench;
}

// The name's last part for a group's case: "::{label}", or "::{index}".
void append_case(std::string& out, const MacroTest& test) {
  if (test.label == nullptr) return;
  out.append("::");
  if (*test.label != '\0') out.append(test.label);
  else out.append(std::to_string(test.index));
}

// Sorts by name, stable, in the time of a check when the tests already are
// in order (each file registers its own in the order written, often sorted):
// ascending runs are found and merged pairwise.
void sort_by_name(std::vector<const TestEntry*>& tests) {
  const auto less = [](const TestEntry* a, const TestEntry* b) {
    return a->registration.name < b->registration.name;
  };
  std::vector<std::size_t> runs{0};
  for (std::size_t i = 1; i < tests.size(); ++i)
    if (less(tests[i], tests[i - 1])) runs.push_back(i);
  runs.push_back(tests.size());
  while (runs.size() > 2) {
    std::vector<std::size_t> merged{0};
    for (std::size_t r = 0; r + 2 < runs.size(); r += 2) {
      std::inplace_merge(tests.begin() + static_cast<std::ptrdiff_t>(runs[r]),
                         tests.begin() + static_cast<std::ptrdiff_t>(runs[r + 1]),
                         tests.begin() + static_cast<std::ptrdiff_t>(runs[r + 2]), less);
      merged.push_back(runs[r + 2]);
    }
    if (runs.size() % 2 == 0) merged.push_back(runs.back());
    runs = std::move(merged);
  }
}

void build_table(Registry& r) {
  r.names.clear();
  r.entries.clear();
  r.sorted.clear();
  // Names first, into one buffer that never moves once filled, the
  // namespaces read once per scope (a file's tests share theirs).
  std::unordered_map<const void*, std::string> scopes;
  const void* last_scope = nullptr;
  const std::string* namespaces = nullptr;
  std::vector<std::size_t> ends;
  ends.reserve(r.macro_tests.size());
  for (const MacroTest& test : r.macro_tests) {
    if (namespaces == nullptr || test.scope != last_scope) {
      auto [at, added] = scopes.try_emplace(test.scope);
      if (added) at->second = enclosing_namespaces(test.scope, test.form);
      last_scope = test.scope;
      namespaces = &at->second;
    }
    r.names.append(*namespaces);
    r.names.append(test.function);
    append_case(r.names, test);
    ends.push_back(r.names.size());
  }
  r.entries.resize(r.macro_tests.size() + r.hand_made.size());
  std::size_t begin = 0;
  for (std::size_t i = 0; i < r.macro_tests.size(); ++i) {
    TestEntry& entry = r.entries[i];
    fill_entry(entry, r.macro_tests[i]);
    entry.registration.name = std::string_view(r.names).substr(begin, ends[i] - begin);
    begin = ends[i];
  }
  for (std::size_t i = 0; i < r.hand_made.size(); ++i)
    r.entries[r.macro_tests.size() + i] = r.hand_made[i].entry;

  r.sorted.reserve(r.entries.size());
  for (const TestEntry& entry : r.entries) r.sorted.push_back(&entry);
  sort_by_name(r.sorted);
  for (std::size_t i = 1; i < r.sorted.size(); ++i) {
    const TestRegistration& first = r.sorted[i - 1]->registration;
    const TestRegistration& second = r.sorted[i]->registration;
    if (first.name == second.name) {
      const std::string message = "error: the test name '" + std::string(first.name) +
                                  "' is registered twice: " + position_of(first) + " and " +
                                  position_of(second) + "\n";
      std::fwrite(message.data(), 1, message.size(), stderr);
      std::exit(101);
    }
  }
  r.built = true;
}

}  // namespace

namespace detail {

TestResult termination_failure(long long status) {
  return TestResult::failure("the test returned a termination value with a non-zero status code (" +
                             std::to_string(status) + ") which indicates a failure");
}

int add_test(const void* scope, ScopeForm form, const char* function, const char* file,
             std::uint32_t line, std::uint32_t column, TestBody test, BenchBody bench) {
  return add_test(scope, form, function, file, line, column, test, bench, Attributes{});
}

int add_test(const void* scope, ScopeForm form, const char* function, const char* file,
             std::uint32_t line, std::uint32_t column, TestBody test, BenchBody bench,
             Attributes attributes) {
  registry().macro_tests.push_back(
      {scope, function, file, nullptr, test, bench, attributes, line, column, 0, form});
  return 0;
}

int add_test_group(const void* scope, ScopeForm form, const char* function, const char* file,
                   std::uint32_t line, std::uint32_t column, const StaticCase* cases,
                   std::size_t count) {
  return add_test_group(scope, form, function, file, line, column, cases, count, Attributes{});
}

int add_test_group(const void* scope, ScopeForm form, const char* function, const char* file,
                   std::uint32_t line, std::uint32_t column, const StaticCase* cases,
                   std::size_t count, Attributes attributes) {
  std::vector<MacroTest>& tests = registry().macro_tests;
  for (std::size_t i = 0; i < count; ++i)
    tests.push_back({scope, function, file, cases[i].label, cases[i].body, nullptr, attributes,
                     line, column, static_cast<std::uint32_t>(i), form});
  return 0;
}

}  // namespace detail

void register_test(const TestEntry& entry) {
  Registry& r = registry();
  HandMade& made = r.hand_made.emplace_back();
  made.name = entry.registration.name;
  made.entry = entry;
  made.entry.registration.name = made.name;
  r.built = false;
}

RegisteredTests registered_tests() {
  Registry& r = registry();
  if (!r.built) build_table(r);
  return {r.sorted.data(), r.sorted.size()};
}

}  // namespace vorn
