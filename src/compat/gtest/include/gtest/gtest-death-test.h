// Death tests: EXPECT_DEATH, EXPECT_EXIT, their ASSERT_ forms, the
// _IF_SUPPORTED and _DEBUG_ spellings, testing::ExitedWithCode and
// testing::KilledBySignal.
//
// The statement runs in a child process. With death_test_style "fast" (the
// default) the child is forked on the test's own thread (vorn's tests are
// threads of one process, so there is always more than one thread: what the
// statement runs must not need a lock another thread may hold). With
// "threadsafe" the child is this program started afresh, which runs the same
// test again up to the same death test and the statement there (so it sees
// what the test did before it, not what other tests did); the test's output
// before that point is not shown twice. The style in force when the run
// starts holds for the whole run. Under AddressSanitizer or ThreadSanitizer
// every death test runs the "threadsafe" way (their allocator is not safe
// across fork). The
// child's standard error is matched, as a POSIX extended regular expression
// searched anywhere in it, with the matcher (a C string or a std::string;
// empty matches anything); its standard output joins the test's output.
#pragma once

#include <string>

#include "gtest/gtest-assertion-result.h"
#include "gtest/gtest-assertions.h"
#include "gtest/gtest-message.h"

#define GTEST_HAS_DEATH_TEST 1

namespace testing {

// Exited normally with `exit_code`.
class ExitedWithCode {
 public:
  explicit ExitedWithCode(int exit_code) : exit_code_(exit_code) {}
  bool operator()(int exit_status) const;

 private:
  int exit_code_;
};

// Killed by the signal `signum`.
class KilledBySignal {
 public:
  explicit KilledBySignal(int signum) : signum_(signum) {}
  bool operator()(int exit_status) const;

 private:
  int signum_;
};

namespace internal {

// What a death test's standard error must match.
struct DeathTestMatcher {
  DeathTestMatcher(const char* regex) : pattern(regex == nullptr ? "" : regex) {}
  DeathTestMatcher(const std::string& regex) : pattern(regex) {}
  std::string pattern;
};

// Exited with a non-zero code, or killed by a signal.
struct ExitedUnsuccessfully {
  bool operator()(int exit_status) const;
};

using DeathPredicate = bool (*)(const void* predicate, int exit_status);
using DeathStatement = void (*)(void* statement, bool& finished);

AssertionResult run_death_test(const char* statement_text, const char* file, int line,
                               DeathPredicate predicate, const void* predicate_object,
                               const DeathTestMatcher& matcher, DeathStatement statement,
                               void* statement_object);

template <class Predicate>
bool call_death_predicate(const void* predicate, int exit_status) {
  return (*static_cast<const Predicate*>(predicate))(exit_status);
}

template <class Statement>
void call_death_statement(void* statement, bool& finished) {
  (*static_cast<Statement*>(statement))(finished);
}

template <class Predicate, class Statement>
AssertionResult death_test(const char* statement_text, const char* file, int line,
                           const Predicate& predicate, const DeathTestMatcher& matcher,
                           Statement statement) {
  return run_death_test(statement_text, file, line, &call_death_predicate<Predicate>, &predicate,
                        matcher, &call_death_statement<Statement>, &statement);
}

}  // namespace internal
}  // namespace testing

// `finished` stays false when the statement leaves by `return`.
#define GTEST_VORN_DEATH_(statement, text, predicate, matcher, on_failure)                 \
  GTEST_VORN_BLOCKER_                                                                      \
  if (const ::testing::AssertionResult gtest_ar = ::testing::internal::death_test(         \
          text, __FILE__, __LINE__, predicate, matcher,                              \
          [&](bool& gtest_finished) {                                                      \
            statement;                                                                     \
            gtest_finished = true;                                                         \
          }))                                                                              \
    ;                                                                                      \
  else                                                                                     \
    on_failure(gtest_ar.failure_message())

// The statement is named with its macros expanded, as GoogleTest names it.
#define GTEST_VORN_TEXT_(statement) #statement
#define EXPECT_EXIT(statement, predicate, matcher) \
  GTEST_VORN_DEATH_(statement, GTEST_VORN_TEXT_(statement), predicate, matcher, GTEST_VORN_NONFATAL_)
#define ASSERT_EXIT(statement, predicate, matcher) \
  GTEST_VORN_DEATH_(statement, GTEST_VORN_TEXT_(statement), predicate, matcher, GTEST_VORN_FATAL_)
#define GTEST_VORN_EXPECT_DEATH_(statement, text, matcher)                                  \
  GTEST_VORN_DEATH_(statement, text, ::testing::internal::ExitedUnsuccessfully(), matcher, \
                    GTEST_VORN_NONFATAL_)
#define GTEST_VORN_ASSERT_DEATH_(statement, text, matcher)                                  \
  GTEST_VORN_DEATH_(statement, text, ::testing::internal::ExitedUnsuccessfully(), matcher, \
                    GTEST_VORN_FATAL_)
#define EXPECT_DEATH(statement, matcher) GTEST_VORN_EXPECT_DEATH_(statement, GTEST_VORN_TEXT_(statement), matcher)
#define ASSERT_DEATH(statement, matcher) GTEST_VORN_ASSERT_DEATH_(statement, GTEST_VORN_TEXT_(statement), matcher)
#define EXPECT_DEATH_IF_SUPPORTED(statement, matcher) \
  GTEST_VORN_EXPECT_DEATH_(statement, GTEST_VORN_TEXT_(statement), matcher)
#define ASSERT_DEATH_IF_SUPPORTED(statement, matcher) \
  GTEST_VORN_ASSERT_DEATH_(statement, GTEST_VORN_TEXT_(statement), matcher)

// With NDEBUG the statement just runs, here, as GoogleTest does.
#ifdef NDEBUG
#define GTEST_VORN_RUN_STATEMENT_(statement) \
  GTEST_VORN_BLOCKER_                        \
  if (true) {                                \
    statement;                               \
  } else                                     \
    ::testing::Message()
#define EXPECT_DEBUG_DEATH(statement, matcher) GTEST_VORN_RUN_STATEMENT_(statement)
#define ASSERT_DEBUG_DEATH(statement, matcher) GTEST_VORN_RUN_STATEMENT_(statement)
#else
#define EXPECT_DEBUG_DEATH(statement, matcher) \
  GTEST_VORN_EXPECT_DEATH_(statement, GTEST_VORN_TEXT_(statement), matcher)
#define ASSERT_DEBUG_DEATH(statement, matcher) \
  GTEST_VORN_ASSERT_DEATH_(statement, GTEST_VORN_TEXT_(statement), matcher)
#endif
