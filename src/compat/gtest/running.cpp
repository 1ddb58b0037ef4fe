// Running one GoogleTest-style test as a vorn test.
#include "running.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "documents.hpp"
#include "gtest/gtest-flags.h"
#include "registry.hpp"
#include "vorn/rt/check_record.hpp"
#include "vorn/rt/context.hpp"
#include "vorn/rt/failure.hpp"
#include "vorn/rt/forced_unwind.hpp"
#include "vorn/rt/skipped.hpp"
#include "vorn/rt/print.hpp"
#include "vorn/rt/process.hpp"
#include "vorn/rt/skip.hpp"
#include "vorn/runner/current_test.hpp"
#include "vorn/runner/execution.hpp"

namespace testing {
namespace internal {

std::string description_of(const std::exception& e) {
  const char* what = e.what();
  return what != nullptr ? std::string(what) : std::string();
}

namespace {

// The state of one running test, shared by the threads it starts. Those
// may read it while the body runs (IsSkipped, HasFatalFailure), or after the
// test has ended when they outlive it: each holds it while it looks.
struct RunningTest {
  TestRecord* record = nullptr;
  std::atomic<int> fatal{0};
  // Set by a GTEST_SKIP on any of the test's threads, read on any.
  std::atomic<bool> skipped{false};

  // The first skip's reason is kept.
  void mark_skipped(std::string reason) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (skipped) return;
    skip_reason = std::move(reason);
    skipped = true;
  }
  std::string reason() {
    const std::lock_guard<std::mutex> lock(mutex);
    return skip_reason;
  }
  // Death tests the test has begun, on any of its threads.
  std::atomic<unsigned> death_tests{0};

  // The failures and properties of GoogleTest's documents, from any of the
  // test's threads.
  void add_failure(std::string text) {
    const std::lock_guard<std::mutex> lock(mutex);
    failures.push_back(std::move(text));
  }
  void add_property(std::string key, std::string value) {
    const std::lock_guard<std::mutex> lock(mutex);
    set_property(properties, std::move(key), std::move(value));
  }
  void take_into(TestOutcome& outcome) {
    const std::lock_guard<std::mutex> lock(mutex);
    outcome.failures = std::move(failures);
    outcome.properties = std::move(properties);
  }

  // A key recorded again keeps its place and takes the new value.
  static void set_property(Properties& to, std::string key, std::string value) {
    for (auto& [k, v] : to)
      if (k == key) {
        v = std::move(value);
        return;
      }
    to.emplace_back(std::move(key), std::move(value));
  }

 private:
  std::vector<std::string> failures;  // under mutex
  Properties properties;              // under mutex

  std::mutex mutex;
  std::string skip_reason;  // under mutex
};

using RunningTestPtr = std::shared_ptr<RunningTest>;

thread_local RunningTestPtr t_running;

// Threads a test starts share its check record; through it they find the
// test (for HasFailure, current_test_info, ...).
std::mutex g_running_mutex;
std::unordered_map<const vorn::rt::CheckRecord*, RunningTestPtr> g_running;

RunningTestPtr running_test() {
  if (t_running) return t_running;
  const vorn::rt::CheckRecordPtr& record = vorn::rt::check_record();
  if (!record) return nullptr;
  const std::lock_guard<std::mutex> lock(g_running_mutex);
  const auto it = g_running.find(record.get());
  return it == g_running.end() ? nullptr : it->second;
}


std::mutex g_skipped_mutex;
std::vector<std::string> g_skipped;

// The counts UnitTest gives: set on the main thread when a run starts, and
// the outcomes counted as its tests end.
struct RunCounts {
  int to_run = 0;
  int reportable = 0;
  int reportable_disabled = 0;
  int suites_to_run = 0;
  std::atomic<int> failed{0};
  std::atomic<int> skipped{0};
  std::atomic<int> failed_suites{0};
  std::int64_t start_ms = 0;
  std::chrono::steady_clock::time_point start;
};
RunCounts g_counts;

RunRecord g_run;
// Guards g_run.failures, which a thread outside every test may add to.
std::mutex g_outside_mutex;

// The suite whose SetUpTestSuite or TearDownTestSuite this thread runs (its
// mutex held), whose properties RecordProperty records.
thread_local SuiteRecord* t_suite_hook = nullptr;

struct SuiteHookScope {
  explicit SuiteHookScope(SuiteRecord& suite) { t_suite_hook = &suite; }
  ~SuiteHookScope() { t_suite_hook = nullptr; }
  SuiteHookScope(const SuiteHookScope&) = delete;
  SuiteHookScope& operator=(const SuiteHookScope&) = delete;
};

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The directory the program started in, taken before main.
const std::string g_original_directory = [] {
  std::error_code error;
  std::string path = std::filesystem::current_path(error).string();
  return error ? std::string() : path;
}();

// A test's outcome in the counts, once it has ended.
void count_outcome(const RunningTest& test, bool failed) {
  if (failed) {
    ++g_counts.failed;
    SuiteRecord& suite = *test.record->suite;
    const std::lock_guard<std::mutex> lock(suite.mutex);
    if (suite.failed++ == 0) ++g_counts.failed_suites;
  } else if (test.skipped) {
    ++g_counts.skipped;
  }
}

// Main thread only.
bool g_environments_set_up = false;
// True on the main thread while it sets the environments up.
thread_local bool t_setting_up_environments = false;
// The reason of a GTEST_SKIP() in an environment's SetUp, which skips every
// test while the environments stay set up. Written on the main thread
// before the tests' threads start.
std::optional<std::string> g_environment_skip;

std::vector<Environment*>& environments() {
  static auto* list = new std::vector<Environment*>();
  return *list;
}

// Reports a failure at file:line into the running test's output and records
// it on the test; outside any test it is raised, as a vorn check is.
void report(Severity severity, const char* file, int line, std::string text) {
  // The SCOPED_TRACEs and VORN_CONTEXTs in force, the innermost first, as
  // GoogleTest lists its traces.
  std::string traces;
  // A VORN_CONTEXT whose text cannot be written (its printer throws): the
  // failure is reported and recorded without trace lines, and the exception
  // goes on after, so that a test catching it does not pass.
  std::exception_ptr unwritten;
  try {
    vorn::rt::visit_contexts(
        [](void* state, const vorn::rt::ContextFrame& frame, vorn::rt::TextRef trace) {
          std::string& out = *static_cast<std::string*>(state);
          out += "\n" + std::string(frame.where().file_name()) + ":" + std::to_string(frame.where().line()) +
                 ": " + std::string(trace.data, trace.size);
        },
        &traces);
  } catch (vorn::rt::ForcedUnwind&) {
    throw;
  } catch (const vorn::rt::Failure&) {
    throw;  // raised by a printer, reported and recorded already
  } catch (...) {
    traces.clear();
    unwritten = std::current_exception();
  }
  if (!traces.empty()) text += "\nGoogle Test trace:" + traces;
  vorn::rt::FailureReport failure;
  failure.message = text;
  failure.file = file;
  failure.line = static_cast<std::uint32_t>(line > 0 ? line : 0);
  failure.column = 1;
  const vorn::rt::CheckRecordPtr& record = vorn::rt::check_record();
  if (!record) {
    vorn::rt::report_failure(failure);
    {
      const std::lock_guard<std::mutex> lock(g_outside_mutex);
      g_run.failures.push_back(std::string(file) + ":" + std::to_string(line) + "\n" + text);
    }
    throw vorn::rt::Failure(std::move(text));
  }
  vorn::rt::report_failure(failure);
  record->add(text);
  if (const RunningTestPtr running = running_test()) {
    running->add_failure(std::string(file) + ":" + std::to_string(line) + "\n" + text);
    if (severity == Severity::fatal) ++running->fatal;
  }
  if (unwritten) std::rethrow_exception(unwritten);
}

void skip(const char* file, int line, std::string reason) {
  if (t_setting_up_environments) {
    if (!g_environment_skip) g_environment_skip = std::move(reason);
    return;
  }
  // From the test's own thread or one it started, as under GoogleTest.
  if (const RunningTestPtr test = running_test()) {
    test->mark_skipped(std::move(reason));
    return;
  }
  std::string text = "GTEST_SKIP outside the thread that runs a test's body";
  if (!reason.empty()) text += ": " + reason;
  report(Severity::nonfatal, file, line, std::move(text));
}

// Runs one step of a test; an exception is a fatal failure of the test,
// reported at the test's position, and the next steps still run.
template <class Step>
void guarded(RunningTest& test, const char* where, const Step& step) {
  const TestRecord& record = *test.record;
  try {
    step();
  } catch (vorn::rt::ForcedUnwind&) {
    throw;
  } catch (const vorn::rt::Failure&) {
    // Reported and recorded on the test when it was raised (a vorn assertion
    // in a GoogleTest test).
    ++test.fatal;
  } catch (const vorn::rt::Skip& skipped) {
    test.mark_skipped(skipped.reason());
  } catch (const std::exception& e) {
    report(Severity::fatal, record.descriptor.file, record.descriptor.line,
           "C++ exception with description \"" + description_of(e) + "\" thrown in " + where +
               ".");
  } catch (...) {
    report(Severity::fatal, record.descriptor.file, record.descriptor.line,
           std::string("Unknown C++ exception thrown in ") + where + ".");
  }
}

// Sets the suite up when this is its first test. False when its set-up
// failed, which fails every test of the suite.
bool enter_suite(RunningTest& test) {
  SuiteRecord& suite = *test.record->suite;
  const std::lock_guard<std::mutex> lock(suite.mutex);
  if (!suite.set_up_done) {
    suite.set_up_done = true;
    const vorn::rt::CheckRecordPtr& check = vorn::rt::check_record();
    const std::uint64_t before = check ? check->failures() : 0;
    if (suite.set_up != nullptr) {
      const SuiteHookScope hook(suite);
      guarded(test, "SetUpTestSuite()", [&] { suite.set_up(); });
    }
    if ((check && check->failures() > before) || test.fatal > 0)
      suite.set_up_failure = test.record->full_name;
    if (test.skipped) {
      suite.set_up_skipped = true;
      suite.skip_reason = test.reason();
    }
  }
  if (suite.set_up_skipped && suite.set_up_failure.empty()) {
    test.mark_skipped(suite.skip_reason);
    return false;
  }
  if (suite.set_up_failure.empty() || suite.set_up_failure == test.record->full_name)
    return suite.set_up_failure.empty();
  report(Severity::fatal, test.record->descriptor.file, test.record->descriptor.line,
         "SetUpTestSuite() of the test suite " + suite.name + " failed (in the test " +
             suite.set_up_failure + ", whose output shows the failure)");
  return false;
}

void tear_down_suite(SuiteRecord& suite, RunningTest* test) {
  suite.torn_down = true;
  if (suite.tear_down == nullptr) return;
  const SuiteHookScope hook(suite);
  if (test != nullptr) {
    guarded(*test, "TearDownTestSuite()", [&] { suite.tear_down(); });
  } else {
    suite.tear_down();
  }
}

void leave_suite(RunningTest& test) {
  SuiteRecord& suite = *test.record->suite;
  const std::lock_guard<std::mutex> lock(suite.mutex);
  if (suite.remaining == 0 || --suite.remaining != 0) return;
  if (suite.set_up_done && !suite.torn_down) tear_down_suite(suite, &test);
}

void run_fixture(RunningTest& test) {
  const TestRecord& record = *test.record;
  Test* fixture = nullptr;
  guarded(test, "the test fixture's constructor",
          [&] { fixture = record.descriptor.factory(record.descriptor.context.get()); });
  if (fixture == nullptr) return;
  guarded(test, "SetUp()", [&] { TestAccess::set_up(*fixture); });
  if (test.fatal == 0 && !test.skipped) guarded(test, "the test body", [&] { TestAccess::body(*fixture); });
  guarded(test, "TearDown()", [&] { TestAccess::tear_down(*fixture); });
  guarded(test, "the test fixture's destructor", [&] { delete fixture; });
}

}  // namespace

void AssertHelper::operator=(const Message& message) const {
  std::string text = text_;
  const std::string streamed = message.GetString();
  if (!streamed.empty()) {
    if (!text.empty()) text += "\n";
    text += streamed;
  }
  switch (severity_) {
    case Severity::success: return;
    case Severity::skip: skip(file_, line_, std::move(text)); return;
    case Severity::nonfatal:
    case Severity::fatal: report(severity_, file_, line_, std::move(text)); return;
  }
}

class ScopedTraceEntry::Frame : public vorn::rt::ContextFrame {
 public:
  Frame(const char* file, int line, std::string message)
      : ContextFrame(vorn::detail::SourceSite(file, static_cast<unsigned>(line > 0 ? line : 0), 0), &render_message),
        message_(std::move(message)) {}

 private:
  static void render_message(const ContextFrame& frame, vorn::rt::TextBuffer& out) {
    const std::string& message = static_cast<const Frame&>(frame).message_;
    out.append(message.data(), message.size());
  }

  std::string message_;
};

ScopedTraceEntry::ScopedTraceEntry(const char* file, int line, std::string message)
    : frame_(new Frame(file, line, std::move(message))) {}

ScopedTraceEntry::~ScopedTraceEntry() { delete frame_; }

std::optional<DeathTestPlace> next_death_test() {
  const RunningTestPtr test = running_test();
  if (test == nullptr) return std::nullopt;
  return DeathTestPlace{test->record->vorn_name, test->death_tests++};
}

int fatal_failure_count() {
  const RunningTestPtr test = running_test();
  return test == nullptr ? 0 : test->fatal.load();
}

vorn::TestResult run_current_test() {
  TestTable& table = test_table();
  const auto found = table.by_vorn_name.find(vorn::current_test_name());
  if (found == table.by_vorn_name.end())
    return vorn::TestResult::failure("no GoogleTest test is registered as '" +
                                     std::string(vorn::current_test_name()) + "'");
  const RunningTestPtr running = std::make_shared<RunningTest>();
  RunningTest& test = *running;
  test.record = found->second;
  const vorn::rt::CheckRecordPtr check = vorn::rt::check_record();
  t_running = running;
  if (check) {
    const std::lock_guard<std::mutex> lock(g_running_mutex);
    g_running[check.get()] = running;
  }
  struct Forget {
    const vorn::rt::CheckRecordPtr& check;
    ~Forget() {
      t_running = nullptr;
      if (check) {
        const std::lock_guard<std::mutex> lock(g_running_mutex);
        g_running.erase(check.get());
      }
    }
  } forget{check};

  const std::int64_t start_ms = now_ms();
  const auto start = std::chrono::steady_clock::now();
  if (g_environment_skip) {
    // As under GoogleTest, nothing of the test runs, its suite's set-up
    // neither.
    test.mark_skipped(*g_environment_skip);
  } else {
    if (enter_suite(test)) run_fixture(test);
    leave_suite(test);
  }
  // A failing test named by the index of its parameter says which value it
  // had, as GoogleTest's "[  FAILED  ]" line does.
  const TestDescriptor& descriptor = test.record->descriptor;
  if ((descriptor.has_value_param || descriptor.has_type_param) && Test::HasFailure()) {
    vorn::rt::print_out(descriptor.has_value_param ? "where GetParam() = " + descriptor.value_param + "\n"
                                                   : "where TypeParam = " + descriptor.type_param + "\n");
  }
  count_outcome(test, Test::HasFailure());
  TestOutcome& outcome = test.record->outcome;
  outcome.ran = true;
  outcome.failed = Test::HasFailure();
  outcome.skipped = test.skipped && !outcome.failed;
  outcome.start_ms = start_ms;
  outcome.duration_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
  test.take_into(outcome);
  // A test that failed before it skipped has failed (and GoogleTest's marker
  // of a skipped test would have CTest report it skipped).
  if (test.skipped && !Test::HasFailure()) {
    {
      const std::lock_guard<std::mutex> lock(g_skipped_mutex);
      g_skipped.push_back(test.record->full_name);
    }
    vorn::skip(test.reason());
  }
  return vorn::TestResult::success();
}

void start_run(const vorn::runner::RunOptions& options, std::span<const vorn::TestEntry> tests) {
  TestTable& table = test_table();
  for (SuiteRecord& suite : table.suites) {
    suite.set_up_done = false;
    suite.torn_down = false;
    suite.set_up_failure.clear();
    suite.set_up_skipped = false;
    suite.skip_reason.clear();
    suite.remaining = 0;
    suite.to_run = 0;
    suite.failed = 0;
    suite.properties.clear();
  }
  for (TestRecord& record : table.tests) record.outcome = TestOutcome();
  g_run.start_ms = now_ms();
  g_run.elapsed_ms = 0;
  {
    const std::lock_guard<std::mutex> lock(g_outside_mutex);
    g_run.failures.clear();
  }
  {
    const std::lock_guard<std::mutex> lock(g_skipped_mutex);
    g_skipped.clear();
  }
  g_counts.to_run = g_counts.reportable = g_counts.reportable_disabled = 0;
  g_counts.suites_to_run = 0;
  g_counts.failed = g_counts.skipped = g_counts.failed_suites = 0;
  g_counts.start = std::chrono::steady_clock::now();
  g_counts.start_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // The tests that will run, as the run loop will choose them.
  const std::vector<vorn::TestEntry> selected = vorn::runner::select_tests(options, tests);
  for (std::size_t k = 0; k < selected.size(); ++k) {
    if (options.shard && !options.shard->owns(k)) continue;
    const vorn::TestRegistration& r = selected[k].registration;
    const auto found = table.by_vorn_name.find(r.name);
    if (found == table.by_vorn_name.end()) continue;
    ++g_counts.reportable;
    found->second->outcome.reportable = true;
    if (found->second->disabled) ++g_counts.reportable_disabled;
    if (r.ignore || !options.include_tests) continue;
    ++g_counts.to_run;
    SuiteRecord& suite = *found->second->suite;
    ++suite.remaining;
    if (suite.to_run++ == 0) ++g_counts.suites_to_run;
  }
  // As GoogleTest 1.12 does, the environments stay set up from the first run
  // of --gtest_repeat to the last one (unless
  // --gtest_recreate_environments_when_repeating asks otherwise): a SetUp
  // that can only be done once per process must not be done again.
  // Nor are they set up for a run with no test to run (a filter or a shard
  // that selects none), as under GoogleTest: their set-up may be costly.
  if (!g_environments_set_up && g_counts.to_run > 0) {
    g_environments_set_up = true;
    // A skip in one does not keep the next ones from being set up.
    t_setting_up_environments = true;
    // What the environments record stays for every run they are set up for.
    g_run.properties.clear();
    struct Done {
      ~Done() { t_setting_up_environments = false; }
    } done;
    for (Environment* environment : environments()) environment->SetUp();
  }
}

std::vector<std::string> finish_run(bool last) {
  TestTable& table = test_table();
  g_run.elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - g_counts.start)
                         .count();
  // Suites a run left before their last test (--gtest_fail_fast).
  for (SuiteRecord& suite : table.suites) {
    const std::lock_guard<std::mutex> lock(suite.mutex);
    if (suite.set_up_done && !suite.torn_down) tear_down_suite(suite, nullptr);
  }
  if (last && g_environments_set_up) {
    g_environments_set_up = false;
    for (auto e = environments().rbegin(); e != environments().rend(); ++e) (*e)->TearDown();
    g_environment_skip.reset();
  }
  const std::lock_guard<std::mutex> lock(g_skipped_mutex);
  return g_skipped;
}

}  // namespace internal

Test::Test() = default;
Test::~Test() = default;

bool Test::HasFatalFailure() { return internal::fatal_failure_count() > 0; }

bool Test::HasFailure() {
  const vorn::rt::CheckRecordPtr& record = vorn::rt::check_record();
  return record && record->failures() > 0;
}

bool Test::HasNonfatalFailure() {
  const vorn::rt::CheckRecordPtr& record = vorn::rt::check_record();
  if (!record) return false;
  return record->failures() > static_cast<std::uint64_t>(internal::fatal_failure_count());
}

// As GoogleTest's: skipped, and not failed, on whichever of the test's
// threads asks.
bool Test::IsSkipped() {
  const internal::RunningTestPtr test = internal::running_test();
  return test != nullptr && test->skipped && !HasFailure();
}

namespace internal {

const RunRecord& run_record() { return g_run; }

namespace {

void record_property(const std::string& key, const std::string& value) {
  // As GoogleTest places them in its documents: on the suite from its
  // set-up or tear-down, on the test from anywhere in it, on the run from
  // an environment.
  if (t_suite_hook != nullptr) {
    RunningTest::set_property(t_suite_hook->properties, key, value);
  } else if (const RunningTestPtr test = running_test()) {
    test->add_property(key, value);
  } else {
    RunningTest::set_property(g_run.properties, key, value);
  }
}

}  // namespace
}  // namespace internal

void Test::RecordProperty(const std::string& key, const std::string& value) {
  internal::record_property(key, value);
  // In a test's output too; outside every test (an environment) standard
  // output is the runner's report, which a line of ours would break.
  if (vorn::rt::check_record()) vorn::rt::print_out(key + "=" + value + "\n");
}

void Test::RecordProperty(const std::string& key, long long value) {
  RecordProperty(key, std::to_string(value));
}

std::string TempDir() {
  for (const char* variable : {"TEST_TMPDIR", "TMPDIR"}) {
    const std::optional<std::string> value = vorn::rt::env_var(variable);
    if (value && !value->empty()) return value->back() == '/' ? *value : *value + "/";
  }
  return "/tmp/";
}

Environment::~Environment() = default;

Environment* AddGlobalTestEnvironment(Environment* environment) {
  if (environment != nullptr) internal::environments().push_back(environment);
  return environment;
}

UnitTest* UnitTest::GetInstance() {
  static UnitTest instance;
  return &instance;
}

const TestInfo* UnitTest::current_test_info() const {
  const internal::RunningTestPtr test = internal::running_test();
  return test == nullptr ? nullptr : test->record->info;
}

int UnitTest::total_test_count() const {
  return static_cast<int>(internal::test_table().tests.size());
}

const char* UnitTest::original_working_dir() const { return internal::g_original_directory.c_str(); }

int UnitTest::successful_test_suite_count() const {
  return internal::g_counts.suites_to_run - internal::g_counts.failed_suites;
}

int UnitTest::failed_test_suite_count() const { return internal::g_counts.failed_suites; }

int UnitTest::total_test_suite_count() const {
  return static_cast<int>(internal::test_table().suites.size());
}

int UnitTest::test_suite_to_run_count() const { return internal::g_counts.suites_to_run; }

int UnitTest::successful_test_count() const {
  return internal::g_counts.to_run - internal::g_counts.failed - internal::g_counts.skipped;
}

int UnitTest::skipped_test_count() const { return internal::g_counts.skipped; }

int UnitTest::failed_test_count() const { return internal::g_counts.failed; }

int UnitTest::reportable_disabled_test_count() const {
  return internal::g_counts.reportable_disabled;
}

int UnitTest::disabled_test_count() const {
  int count = 0;
  for (const internal::TestRecord& record : internal::test_table().tests) count += record.disabled;
  return count;
}

int UnitTest::reportable_test_count() const { return internal::g_counts.reportable; }

int UnitTest::test_to_run_count() const { return internal::g_counts.to_run; }

TimeInMillis UnitTest::start_timestamp() const { return internal::g_counts.start_ms; }

TimeInMillis UnitTest::elapsed_time() const {
  if (internal::g_counts.start_ms == 0) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               internal::g_counts.start)
      .count();
}

bool UnitTest::Passed() const { return !Failed(); }

bool UnitTest::Failed() const { return internal::g_counts.failed_suites > 0; }

int UnitTest::random_seed() const { return GTEST_FLAG_GET(random_seed); }

}  // namespace testing
