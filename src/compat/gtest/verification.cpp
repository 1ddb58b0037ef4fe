// The failing tests GoogleTest adds for a parameterised suite that makes no
// test: a TEST_P suite never instantiated (or only by generators that give
// nothing), an instantiation without TEST_P, a REGISTER_TYPED_TEST_SUITE_P
// suite never instantiated. Without them a suite that silently lost its
// instantiation would pass; with them its tests' absence fails the run, in
// GoogleTest's words, under GoogleTest's names.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "gtest/gtest.h"

namespace testing::internal {
namespace {

// Keeps one shared record of suite names and turns each gap in it into a registered test that
// fails. The allow and note functions fill the record, and the two check functions read it and
// pass each gap to add_check. Exemptions must be recorded before either check runs, and the typed
// check also needs every registration and instantiation noted by then. The message and location
// travel as the descriptor's context, from which make_check builds the fixture that reports them.
struct Verification {
  std::set<std::string> allowed;
  // By name: GoogleTest adds the type-parameterised checks in that order.
  std::map<std::string, std::pair<const char*, int>> typed_registered;
  // Kept apart from the registrations, so the two may be noted in either order.
  std::set<std::string> typed_instantiated;
};

// Filled during static initialisation, read when the run starts (main
// thread only).
Verification& verification() {
  // Built on first use, so static initialisers in different translation units can call in whatever
  // order they run. It is never deleted.
  static auto* v = new Verification();
  return *v;
}

// Owns its message but only borrows `file`, which must outlive the test, as a string literal does.
struct Check {
  std::string message;
  const char* file;
  int line;
};

// Holds a reference, so the Check in the descriptor's context must outlive the fixture.
class FailingCheck final : public Test {
 public:
  explicit FailingCheck(const Check& check) : check_(check) {}

 private:
  void TestBody() override {
    // The failure is placed at the suite's own location, not at this line.
    AssertHelper(Severity::nonfatal, check_.file, check_.line, check_.message) = Message();
  }
  const Check& check_;
};

// The cast is valid only for a context that points to a Check, as add_check stores.
Test* make_check(const void* context) { return new FailingCheck(*static_cast<const Check*>(context)); }

void add_check(const std::string& name, const std::string& suite, std::string message,
               const char* file, int line) {
  message += "\n\nTo suppress this error for this test suite, insert the following line (in a "
             "non-header) in the namespace it is defined in:\n\n"
             "GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(" + suite + ");";
  TestDescriptor descriptor;
  descriptor.suite = "GoogleTestVerification";
  // The suite goes into the test name to keep the checks apart: Foo gives
  // `UninstantiatedParameterizedTestSuite<Foo>`.
  descriptor.name = name + "<" + suite + ">";
  descriptor.file = file;
  descriptor.line = line;
  descriptor.factory = &make_check;
  descriptor.context = std::make_shared<const Check>(Check{std::move(message), file, line});
  add_test(std::move(descriptor));
}

}  // namespace

// The constant result lets a namespace-scope variable be initialised by the call, which is how it
// can run before main.
bool allow_uninstantiated(const char* suite) {
  verification().allowed.insert(suite);
  return true;
}

// Does not work out whether the suite made tests: the caller has settled that, and `has_patterns`
// only picks which half is missing.
void check_instantiated(const std::string& suite, bool has_patterns, const char* file, int line) {
  if (verification().allowed.count(suite) != 0) return;
  if (has_patterns) {
    add_check("UninstantiatedParameterizedTestSuite", suite,
              "Parameterized test suite " + suite +
                  " is defined via TEST_P, but never instantiated. None of the test cases will "
                  "run. Either no INSTANTIATE_TEST_SUITE_P is provided or the only ones provided "
                  "expand to nothing.\n\nIdeally, TEST_P definitions should only ever be included "
                  "as part of binaries that intend to use them. (As opposed to, for example, "
                  "being placed in a library that may be linked in to get other utilities.)",
              file, line);
  } else {
    add_check("UninstantiatedParameterizedTestSuite", suite,
              "Parameterized test suite " + suite +
                  " is instantiated via INSTANTIATE_TEST_SUITE_P, but no tests are defined via "
                  "TEST_P . No test cases will run.\n\nIdeally, INSTANTIATE_TEST_SUITE_P should "
                  "only ever be invoked from code that always depend on code that provides "
                  "TEST_P. Failing to do so is often an indication of dead code, e.g. the last "
                  "TEST_P was removed but the rest got left behind.",
              file, line);
  }
}

bool note_typed_suite_registered(const char* suite, const char* file, int line) {
  // A repeated name keeps the first location.
  verification().typed_registered.try_emplace(suite, file, line);
  return true;
}

bool note_typed_suite_instantiated(const char* suite) {
  verification().typed_instantiated.insert(suite);
  return true;
}

// Marks nothing as done, so a second call would add the same checks again.
void add_typed_suite_checks() {
  const Verification& v = verification();
  for (const auto& [suite, where] : v.typed_registered) {
    // With A, B and C registered, A instantiated and B allowed, only C gets a failing test.
    if (v.typed_instantiated.count(suite) != 0 || v.allowed.count(suite) != 0) continue;
    add_check("UninstantiatedTypeParameterizedTestSuite", suite,
              "Type parameterized test suite " + suite +
                  " is defined via REGISTER_TYPED_TEST_SUITE_P, but never instantiated via "
                  "INSTANTIATE_TYPED_TEST_SUITE_P. None of the test cases will run.\n\nIdeally, "
                  "TYPED_TEST_P definitions should only ever be included as part of binaries "
                  "that intend to use them. (As opposed to, for example, being placed in a "
                  "library that may be linked in to get other utilities.)",
              where.first, where.second);
  }
}

}  // namespace testing::internal
