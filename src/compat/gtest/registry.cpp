// The GoogleTest-style tests of the executable.
#include "registry.hpp"

#include <cctype>
#include <cstdio>
#include <string>
#include <utility>

#include "vorn/rt/print.hpp"
#include "vorn/rt/process.hpp"

namespace testing::internal {
namespace {

// "file:line" of a test's macro; for a value-parameterised test, also where
// it was instantiated, which is where two of the same name differ.
std::string site(const TestDescriptor& descriptor) {
  std::string text = std::string(descriptor.file) + ":" + std::to_string(descriptor.line);
  // A null file marks a test that was not instantiated from parameters.
  if (descriptor.instantiated_file != nullptr)
    text += " (instantiated at " + std::string(descriptor.instantiated_file) + ":" +
            std::to_string(descriptor.instantiated_line) + ")";
  return text;
}

// What registration gathers until the table is built. `descriptors` keeps the order of
// registration, `deferred` pairs each callback with the context it is called with, and
// `materialized` goes from false to true once and closes add_test.
struct Pending {
  std::vector<TestDescriptor> descriptors;
  std::vector<std::pair<void (*)(void*), void*>> deferred;
  bool materialized = false;
};

// Constructed on first use: registrations run during static initialisation,
// in an order across files that nobody controls.
Pending& pending() {
  // Never deleted, so it stays usable while other static objects are destroyed.
  static Pending* p = new Pending();
  return *p;
}

// For mistakes in the test program itself: it prints one error line and ends the process with
// status 101, so callers need no way to carry on.
[[noreturn]] void stop(const std::string& message) {
  vorn::rt::print_err("error: " + message + "\n");
  vorn::rt::exit_process(101);
}

bool starts_with_disabled(std::string_view text) { return text.starts_with("DISABLED_"); }

// Turns the gathered descriptors into the table's records. It runs once, from the initialiser in
// test_table, and must not call test_table itself.
void materialize(TestTable& table) {
  Pending& p = pending();
  // Value-parameterised suites know their tests only now; they add them
  // after the others, as GoogleTest does.
  for (const auto& [registration, context] : p.deferred) registration(context);
  add_typed_suite_checks();
  // Set only after the deferred callbacks have run, since add_test refuses any test once this is
  // true.
  p.materialized = true;
  // Finds the suite of each test by name. The pointers kept here and in the records stay good only
  // while the table's suites and tests do not move as they grow.
  std::unordered_map<std::string, SuiteRecord*> suites;
  for (TestDescriptor& descriptor : p.descriptors) {
    TestRecord& record = table.tests.emplace_back();
    record.full_name = descriptor.suite + "." + descriptor.name;
    record.vorn_name = vorn_name_of(record.full_name);
    // The prefix counts on either part, so DISABLED_Suite.Test and Suite.DISABLED_Test are both
    // disabled.
    record.disabled = starts_with_disabled(descriptor.suite) || starts_with_disabled(descriptor.name);
    record.info = TestAccess::make_info();
    TestAccess::fill(*record.info, descriptor);
    auto [at, added] = suites.try_emplace(descriptor.suite, nullptr);
    // The first test of a suite creates its record and supplies the suite's set-up and tear-down
    // hooks; those of later tests are not looked at.
    if (added) {
      SuiteRecord& suite = table.suites.emplace_back();
      suite.name = descriptor.suite;
      suite.set_up = descriptor.set_up_suite;
      suite.tear_down = descriptor.tear_down_suite;
      at->second = &suite;
    }
    record.suite = at->second;
    // Everything read from `descriptor` has to come before this move; from here on only
    // record.descriptor is valid.
    record.descriptor = std::move(descriptor);
    record.suite->tests.push_back(&record);
    // A failed emplace leaves the earlier entry in place, so the lookup finds the first definition
    // for the message. Names can meet here although their full names differ: "A/B.C" and "A.B/C"
    // both become "A::B::C".
    if (!table.by_vorn_name.emplace(record.vorn_name, &record).second) {
      const TestRecord& first = *table.by_vorn_name[record.vorn_name];
      stop("the GoogleTest test '" + record.full_name + "' is defined twice: at " +
           site(first.descriptor) + " and at " + site(record.descriptor));
    }
  }
  p.descriptors.clear();
}

}  // namespace

// Takes tests only until the table is built; a later one would be missing from it, so it stops the
// program.
void add_test(TestDescriptor descriptor) {
  Pending& p = pending();
  if (p.materialized) stop("a GoogleTest test was registered after the run started: " +
                           descriptor.suite + "." + descriptor.name);
  p.descriptors.push_back(std::move(descriptor));
}

bool register_test(const char* suite, const char* name, const char* file, int line,
                   SuiteHook set_up_suite, SuiteHook tear_down_suite, TestFactory factory) {
  TestDescriptor descriptor;
  descriptor.suite = suite;
  descriptor.name = name;
  descriptor.file = file;
  descriptor.line = line;
  descriptor.set_up_suite = set_up_suite;
  descriptor.tear_down_suite = tear_down_suite;
  descriptor.factory = factory;
  add_test(std::move(descriptor));
  // The constant result lets the call stand as the initialiser of a variable.
  return true;
}

// The callback runs when the table is built, so the context must live until then. A callback must
// not add another one, as materialize is walking this list.
void add_deferred_registration(void (*registration)(void* context), void* context) {
  pending().deferred.emplace_back(registration, context);
}

// The first call builds the table and thereby ends registration. Initialisation of a local static
// happens once even with several threads, and later calls return the same table.
TestTable& test_table() {
  static TestTable* table = [] {
    auto* t = new TestTable();
    materialize(*t);
    return t;
  }();
  return *table;
}

// Both separators become "::", so "Suite/0.Name/1" turns into "Suite::0::Name::1". Each one adds a
// character, and the reserve leaves room for eight.
std::string vorn_name_of(std::string_view full_name) {
  std::string out;
  out.reserve(full_name.size() + 8);
  for (const char c : full_name) {
    if (c == '/' || c == '.') out += "::";
    else out += c;
  }
  return out;
}

// An empty name is refused too. The cast matters because isalnum is undefined for negative char
// values.
void check_param_name(const std::string& name, const std::string& suite, const char* file,
                      int line) {
  bool valid = !name.empty();
  for (const char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') valid = false;
  if (!valid)
    stop("the parameter name '" + name + "' of " + suite + " (instantiated at " + file + ":" +
         std::to_string(line) + ") is not a name: use letters, digits and '_' only");
}

void duplicate_param_name(const std::string& name, const std::string& suite, const char* file,
                          int line) {
  stop("the parameter name '" + name + "' is generated twice for " + suite +
       " (instantiated at " + file + ":" + std::to_string(line) + ")");
}

// Splits at commas and trims the white space around each piece: "A, B" gives "A" and "B". The
// terminator also closes a piece, so the last name is kept and an empty list gives one empty name.
std::vector<std::string> split_test_names(const char* names) {
  std::vector<std::string> out;
  std::string current;
  for (const char* c = names;; ++c) {
    if (*c == ',' || *c == '\0') {
      std::size_t b = 0;
      std::size_t e = current.size();
      while (b < e && std::isspace(static_cast<unsigned char>(current[b]))) ++b;
      while (e > b && std::isspace(static_cast<unsigned char>(current[e - 1]))) --e;
      out.push_back(current.substr(b, e - b));
      current.clear();
      if (*c == '\0') break;
    } else {
      current += *c;
    }
  }
  return out;
}

bool TypedSuitePState::add_test_name(const char* file, int line, const char* /*suite*/,
                                     const char* name) {
  defined_.push_back({name, file, line});
  return true;
}

// Falls back to the caller's own position when no test of that name was defined.
std::pair<const char*, int> TypedSuitePState::position_of(const std::string& name,
                                                          const char* file, int line) const {
  for (const Defined& d : defined_)
    if (d.name == name) return {d.file, d.line};
  return {file, line};
}

// Checks that the listed and the defined names are the same set, without repeats. All tests of the
// suite must have gone through add_test_name before. Any mismatch ends the program, so a return
// means success.
bool TypedSuitePState::verify_registered(const char* suite, const char* file, int line,
                                         const char* names) {
  const std::vector<std::string> listed = split_test_names(names);
  std::string where = std::string(" (REGISTER_TYPED_TEST_SUITE_P at ") + file + ":" +
                      std::to_string(line) + ")";
  for (std::size_t i = 0; i < listed.size(); ++i) {
    bool known = false;
    for (const Defined& d : defined_) known = known || d.name == listed[i];
    if (!known)
      stop(std::string("the typed test suite ") + suite + " registers '" + listed[i] +
           "', which no TYPED_TEST_P defines" + where);
    // Compares with earlier names only, so a name is not held against itself and a repeat is found
    // at its second place.
    for (std::size_t j = 0; j < i; ++j)
      if (listed[j] == listed[i])
        stop(std::string("the typed test suite ") + suite + " registers '" + listed[i] +
             "' twice" + where);
  }
  // The other direction: a test that is defined but not listed would otherwise be left out without
  // a word.
  for (const Defined& d : defined_) {
    bool listed_here = false;
    for (const std::string& n : listed) listed_here = listed_here || n == d.name;
    if (!listed_here)
      stop(std::string("the typed test suite ") + suite + " defines '" + d.name + "' at " +
           d.file + ":" + std::to_string(d.line) + " but does not register it" + where);
  }
  return true;
}

}  // namespace testing::internal
