// GoogleTest's API on the vorn runner.
//
// With this directory on the include path (CMake: link vorn::gtest or
// vorn::gtest_main; pkg-config: vorn-gtest, vorn-gtest-main), a suite written
// for GoogleTest 1.12 builds unchanged and runs on vorn: each test on a
// thread of its own, in parallel, its output captured and shown when it
// fails, with vorn's console, JSON and JUnit reports, its command line, and
// the GoogleTest flags CI scripts pass (--gtest_filter, --gtest_list_tests,
// --gtest_output=xml, ...). See the README's section on GoogleTest suites for
// the name rule (Suite.Name runs as Suite::Name) and what is not supported.
#pragma once

// A suite compiled as C++17 or older (what a GoogleTest build often asks
// for) is told so in one error rather than in many from the headers below,
// which are then left out.
#if __cplusplus < 202002L
#error "vorn's gtest/gtest.h needs C++20: compile with -std=c++20 (or later)"
#else

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

// What GoogleTest 1.12's header brings in on its way, which suites use
// without including it themselves (std::cout, std::map, std::set, assert,
// std::setw, std::mutex, ...): without them such a suite would not build.
#include <any>
#include <atomic>
#include <cassert>
#include <condition_variable>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <locale>
#include <map>
#include <mutex>
#include <set>

#include "gtest/gtest-assertion-result.h"
#include "gtest/gtest-assertions.h"
#include "gtest/gtest-death-test.h"
#include "gtest/gtest-flags.h"
#include "gtest/gtest-message.h"
#include "gtest/gtest-printers.h"
#include "gtest/gtest_prod.h"
#include "gtest/internal/gtest-port.h"

namespace testing {

class Test;
class TestInfo;

namespace internal {

using SuiteHook = void (*)();
using TestFactory = Test* (*)(const void* context);

// One test as its macro describes it; the library gives it its GoogleTest
// and vorn names when the run starts.
struct TestDescriptor {
  std::string suite;        // "Prefix/Suite", "Suite/0"
  std::string name;         // "Name", "Name/3"
  std::string type_param;   // the type of a typed test, else empty
  std::string value_param;  // the printed parameter of a value-parameterised test
  bool has_type_param = false;
  bool has_value_param = false;
  const char* file = "";
  int line = 0;
  // Where a value-parameterised test's INSTANTIATE_TEST_SUITE_P stands.
  const char* instantiated_file = nullptr;
  int instantiated_line = 0;
  SuiteHook set_up_suite = nullptr;
  SuiteHook tear_down_suite = nullptr;
  TestFactory factory = nullptr;
  std::shared_ptr<const void> context;  // handed to the factory
};

// Adds a test (during static initialisation, or when the run starts).
void add_test(TestDescriptor descriptor);

// A test registered at static initialisation, in the order of its macro.
bool register_test(const char* suite, const char* name, const char* file, int line,
                   SuiteHook set_up_suite, SuiteHook tear_down_suite, TestFactory factory);

// Called when the run starts, to add tests whose list is only known then (the
// values of a parameter generator).
void add_deferred_registration(void (*registration)(void* context), void* context);

struct TestAccess;

template <class T>
Test* make_test(const void*) {
  return new T;
}

[[noreturn]] void unsupported_feature(const char* feature);

template <class Tag>
inline constexpr bool dependent_false = false;

template <class Tag>
struct Unsupported {
  static_assert(dependent_false<Tag>,
                "the GoogleTest event-listener API (TestEventListener, EmptyTestEventListener, "
                "TestEventListeners, UnitTest::listeners(), TestPartResult, TestResult, "
                "TestSuite) is not supported by vorn's "
                "GoogleTest compatibility library");
};
struct EventListenerApi;

// The redirection of standard output GoogleTest offers its own tests
// (GTEST_HAS_STREAM_REDIRECTION is 0): tests here run as threads of one
// process, whose descriptors 1 and 2 cannot be taken for one of them.
template <class Tag>
struct NoStreamRedirection {
  static_assert(dependent_false<Tag>,
                "testing::internal::CaptureStdout, CaptureStderr, GetCapturedStdout and "
                "GetCapturedStderr are not supported by vorn's GoogleTest compatibility library");
};
struct StreamRedirectionApi;
template <class Tag = StreamRedirectionApi>
void CaptureStdout() { (void)sizeof(NoStreamRedirection<Tag>); }
template <class Tag = StreamRedirectionApi>
void CaptureStderr() { (void)sizeof(NoStreamRedirection<Tag>); }
template <class Tag = StreamRedirectionApi>
std::string GetCapturedStdout() { return std::string(sizeof(NoStreamRedirection<Tag>), ' '); }
template <class Tag = StreamRedirectionApi>
std::string GetCapturedStderr() { return std::string(sizeof(NoStreamRedirection<Tag>), ' '); }

// What a member of the event-listener API gives: instantiating it stops the
// build with the message above.
template <class Tag>
const Unsupported<Tag>* unsupported_record() {
  static_assert(sizeof(Unsupported<Tag>) > 0);
  return nullptr;
}

}  // namespace internal

// The base of every test and fixture.
class Test {
 public:
  virtual ~Test();
  Test(const Test&) = delete;
  Test& operator=(const Test&) = delete;

  static void SetUpTestSuite() {}
  static void TearDownTestSuite() {}
  static void SetUpTestCase() {}
  static void TearDownTestCase() {}

  // Failures of the running test so far (on any of its threads).
  static bool HasFatalFailure();
  static bool HasNonfatalFailure();
  static bool HasFailure();
  static bool IsSkipped();

  // Shown in the test's output as "{key}={value}".
  static void RecordProperty(const std::string& key, const std::string& value);
  static void RecordProperty(const std::string& key, long long value);

 protected:
  Test();
  virtual void SetUp() {}
  virtual void TearDown() {}

 private:
  friend struct internal::TestAccess;
  virtual void TestBody() = 0;
};

// A test's description, as `UnitTest::GetInstance()->current_test_info()`
// gives it.
class TestInfo {
 public:
  const char* test_suite_name() const { return suite_.c_str(); }
  const char* test_case_name() const { return suite_.c_str(); }
  const char* name() const { return name_.c_str(); }
  // Null unless the test is typed / value-parameterised.
  const char* type_param() const { return has_type_param_ ? type_param_.c_str() : nullptr; }
  const char* value_param() const { return has_value_param_ ? value_param_.c_str() : nullptr; }
  const char* file() const { return file_; }
  int line() const { return line_; }
  bool should_run() const { return true; }
  bool is_reportable() const { return true; }
  template <class Tag = internal::EventListenerApi>
  const internal::Unsupported<Tag>* result() const {
    return internal::unsupported_record<Tag>();
  }

 private:
  friend struct internal::TestAccess;
  TestInfo() = default;
  std::string suite_;
  std::string name_;
  std::string type_param_;
  std::string value_param_;
  bool has_type_param_ = false;
  bool has_value_param_ = false;
  const char* file_ = "";
  int line_ = 0;
};

// A global set-up and tear-down around the whole run: SetUp before the first
// test starts, TearDown after the last one has finished (in reverse order of
// registration).
class Environment {
 public:
  // Defined in the library, so that the class's virtual table is not made
  // in every file that includes this one (Clang's -Wweak-vtables).
  virtual ~Environment();
  virtual void SetUp() {}
  virtual void TearDown() {}
};

// Takes ownership; call before RUN_ALL_TESTS.
Environment* AddGlobalTestEnvironment(Environment* environment);

// The event-listener API and the result records it hands to listeners.
using EmptyTestEventListener = internal::Unsupported<internal::EventListenerApi>;
using TestPartResult = internal::Unsupported<internal::EventListenerApi>;
using TestResult = internal::Unsupported<internal::EventListenerApi>;
using TestSuite = internal::Unsupported<internal::EventListenerApi>;
using TestCase = internal::Unsupported<internal::EventListenerApi>;
using TestEventListener = internal::Unsupported<internal::EventListenerApi>;
using TestEventListeners = internal::Unsupported<internal::EventListenerApi>;

using TimeInMillis = std::int64_t;

class UnitTest {
 public:
  static UnitTest* GetInstance();
  // The test whose body runs on this thread (or on the thread that started
  // this one), else null.
  const TestInfo* current_test_info() const;
  int random_seed() const;
  // The directory the program started in.
  const char* original_working_dir() const;

  // The counts of the run so far, as GoogleTest keeps them: a test to run
  // that has not failed or skipped yet counts as successful, and so does a
  // suite to run none of whose tests has failed yet. The reportable tests
  // are those the filter and the shard select, disabled ones included.
  int successful_test_suite_count() const;
  int failed_test_suite_count() const;
  int total_test_suite_count() const;
  int test_suite_to_run_count() const;
  int successful_test_case_count() const { return successful_test_suite_count(); }
  int failed_test_case_count() const { return failed_test_suite_count(); }
  int total_test_case_count() const { return total_test_suite_count(); }
  int test_case_to_run_count() const { return test_suite_to_run_count(); }
  int successful_test_count() const;
  int skipped_test_count() const;
  int failed_test_count() const;
  int reportable_disabled_test_count() const;
  int disabled_test_count() const;
  int reportable_test_count() const;
  int total_test_count() const;
  int test_to_run_count() const;
  // Milliseconds since the epoch when the run started, and since then.
  TimeInMillis start_timestamp() const;
  TimeInMillis elapsed_time() const;
  // No test of the run has failed (so far).
  bool Passed() const;
  bool Failed() const;

  template <class Tag = internal::EventListenerApi>
  internal::Unsupported<Tag>& listeners() {
    // Clang would not complete the class (and so not refuse it) for a
    // reference alone.
    static_assert(sizeof(internal::Unsupported<Tag>) != 0);
    return *static_cast<internal::Unsupported<Tag>*>(nullptr);
  }
  // The result records belong to the event-listener API.
  template <class Tag = internal::EventListenerApi>
  const internal::Unsupported<Tag>* current_test_suite() const {
    return internal::unsupported_record<Tag>();
  }
  template <class Tag = internal::EventListenerApi>
  const internal::Unsupported<Tag>* current_test_case() const {
    return current_test_suite<Tag>();
  }
  template <class Tag = internal::EventListenerApi>
  const internal::Unsupported<Tag>* GetTestSuite(int) const {
    return current_test_suite<Tag>();
  }
  template <class Tag = internal::EventListenerApi>
  const internal::Unsupported<Tag>* GetTestCase(int) const {
    return current_test_suite<Tag>();
  }
  template <class Tag = internal::EventListenerApi>
  const internal::Unsupported<Tag>& ad_hoc_test_result() const {
    return *current_test_suite<Tag>();
  }

 private:
  UnitTest() = default;
};

// A directory for temporary files, ending in '/': $TEST_TMPDIR, else $TMPDIR,
// else /tmp/.
std::string TempDir();

// Compiles only when T1 and T2 are the same type.
template <class T1, class T2>
constexpr bool StaticAssertTypeEq() noexcept {
  static_assert(std::is_same_v<T1, T2>, "T1 and T2 are not the same type");
  return true;
}

// Reads and removes the GoogleTest flags (--gtest_*) of the command line,
// the runner's own options (--test-threads 4, --format json, ...) and a "--"
// with the names after it; what is left is the program's, which
// RUN_ALL_TESTS does not read. The wide form reads its arguments as UTF-32
// (or UTF-16) text.
void InitGoogleTest(int* argc, char** argv);
void InitGoogleTest(int* argc, wchar_t** argv);
void InitGoogleTest();

namespace internal {

struct TestAccess {
  static void set_up(Test& t) { t.SetUp(); }
  static void body(Test& t) { t.TestBody(); }
  static void tear_down(Test& t) { t.TearDown(); }
  static TestInfo* make_info() { return new TestInfo(); }
  static void fill(TestInfo& info, const TestDescriptor& descriptor) {
    info.suite_ = descriptor.suite;
    info.name_ = descriptor.name;
    info.type_param_ = descriptor.type_param;
    info.value_param_ = descriptor.value_param;
    info.has_type_param_ = descriptor.has_type_param;
    info.has_value_param_ = descriptor.has_value_param;
    info.file_ = descriptor.file;
    info.line_ = descriptor.line;
  }
};

// The legacy *TestCase hook when the class defines one, else *TestSuite.
inline SuiteHook pick_hook(SuiteHook legacy, SuiteHook legacy_default, SuiteHook current) {
  return legacy != legacy_default ? legacy : current;
}

// Runs the registered tests on the vorn runner.
int run_all_tests();

}  // namespace internal
}  // namespace testing

#include "gtest/gtest-param-test.h"
#include "gtest/gtest-typed-test.h"

// The class GoogleTest names a test after (FRIEND_TEST relies on it).
#define GTEST_TEST_CLASS_NAME_(suite, name) suite##_##name##_Test

// Declared in every test class, where the fixture's suite hooks are
// accessible even when they are protected. (The NOLINT comments in the
// macros are for clang-tidy, which reports what a macro writes at the
// suite's line: the legacy hooks named on purpose, registrations in static
// initialisers.)
#define GTEST_VORN_SUITE_HOOKS_(test_class)                                            \
 public:                                                                               \
  static ::testing::internal::SuiteHook gtest_set_up_suite_() {                        \
    return ::testing::internal::pick_hook(&test_class::SetUpTestCase, /* NOLINT(google-upgrade-googletest-case) */ \
                                          &::testing::Test::SetUpTestCase, /* NOLINT(google-upgrade-googletest-case) */ \
                                          &test_class::SetUpTestSuite);                \
  }                                                                                    \
  static ::testing::internal::SuiteHook gtest_tear_down_suite_() {                     \
    return ::testing::internal::pick_hook(&test_class::TearDownTestCase, /* NOLINT(google-upgrade-googletest-case) */ \
                                          &::testing::Test::TearDownTestCase, /* NOLINT(google-upgrade-googletest-case) */ \
                                          &test_class::TearDownTestSuite);             \
  }

#define GTEST_VORN_TEST_(suite, name, parent)                                           \
  static_assert(sizeof(#suite) > 1, "test suite name must not be empty");              \
  static_assert(sizeof(#name) > 1, "test name must not be empty");                     \
  class GTEST_TEST_CLASS_NAME_(suite, name) : public parent {                          \
    GTEST_VORN_SUITE_HOOKS_(GTEST_TEST_CLASS_NAME_(suite, name))                       \
   public:                                                                             \
    GTEST_TEST_CLASS_NAME_(suite, name)() = default;                                    \
                                                                                       \
   private:                                                                            \
    void TestBody() override;                                                          \
    static const bool gtest_registered_;                                               \
  };                                                                                   \
  const bool GTEST_TEST_CLASS_NAME_(suite, name)::gtest_registered_ = /* NOLINT(cert-err58-cpp) */ \
      ::testing::internal::register_test(                                              \
          #suite, #name, __FILE__, __LINE__,                                           \
          GTEST_TEST_CLASS_NAME_(suite, name)::gtest_set_up_suite_(),                  \
          GTEST_TEST_CLASS_NAME_(suite, name)::gtest_tear_down_suite_(),               \
          &::testing::internal::make_test<GTEST_TEST_CLASS_NAME_(suite, name)>);      \
  void GTEST_TEST_CLASS_NAME_(suite, name)::TestBody()

#define GTEST_TEST(suite, name) GTEST_VORN_TEST_(suite, name, ::testing::Test)
#define TEST(suite, name) GTEST_TEST(suite, name)
#define GTEST_TEST_F(fixture, name) GTEST_VORN_TEST_(fixture, name, fixture)
#define TEST_F(fixture, name) GTEST_TEST_F(fixture, name)

inline int RUN_ALL_TESTS() { return ::testing::internal::run_all_tests(); }

#endif
