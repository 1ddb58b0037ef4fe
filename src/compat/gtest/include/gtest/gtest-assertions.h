// The EXPECT_* and ASSERT_* families, FAIL, ADD_FAILURE, SUCCEED, GTEST_SKIP
// and SCOPED_TRACE.
//
// Every failure is reported at once, through the runner's failure report,
// into the running test's output, and recorded on the test, which has
// failed once its body ends. A non-fatal one (EXPECT_*, ADD_FAILURE) lets the
// code go on; a fatal one (ASSERT_*, FAIL) also returns from the current
// function, which must therefore return void, as with GoogleTest. Anything
// streamed onto a macro (`<< "why " << n`) follows the failure's text.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>

#include "gtest/gtest-assertion-result.h"
#include "gtest/gtest-message.h"
#include "gtest/gtest-printers.h"
#include "gtest/internal/gtest-port.h"

namespace testing {
namespace internal {

enum class Severity { success, nonfatal, fatal, skip };

// Reports the failure (with the streamed message) when assigned a Message;
// for `skip`, marks the running test skipped with the message as reason.
class AssertHelper {
 public:
  AssertHelper(Severity severity, const char* file, int line, std::string text)
      : severity_(severity), file_(file), line_(line), text_(std::move(text)) {}
  void operator=(const Message& message) const;

 private:
  Severity severity_;
  const char* file_;
  int line_;
  std::string text_;
};

// "Expected equality of these values:" with both expressions and, where the
// value reads differently from the expression, "Which is: {value}".
AssertionResult EqFailure(const char* lhs_expression, const char* rhs_expression,
                          const std::string& lhs_value, const std::string& rhs_value,
                          bool ignoring_case);
// "Expected: ({lhs}) {op} ({rhs}), actual: {lhs value} vs {rhs value}".
AssertionResult CmpFailure(const char* lhs_expression, const char* rhs_expression,
                           const char* op, const std::string& lhs_value,
                           const std::string& rhs_value);
// "Value of: {expression}\n  Actual: {actual}\nExpected: {expected}", with
// the result's own explanation after the actual value.
AssertionResult BoolFailure(const char* expression, const AssertionResult& result,
                            const char* actual, const char* expected);

template <class T>
AssertionResult CheckBool(const T& condition, const char* expression, bool expected) {
  AssertionResult result(condition);
  if (static_cast<bool>(result) == expected) return AssertionSuccess();
  return BoolFailure(expression, result, expected ? "false" : "true", expected ? "true" : "false");
}

// An operand of EQ, NE, LT, ... as the failure shows it. A C string (a
// character pointer or array) is compared as a pointer, so it is shown as
// the address it holds, unless the other operand is the standard string of
// its characters: only then is it known to point to a text, and it is shown
// as one.
template <class T, class Other>
std::string FormatForComparisonFailureMessage(const T& value, const Other&) {
  using Pointer = std::decay_t<T>;
  if constexpr (std::is_pointer_v<Pointer>) {
    using C = std::remove_cv_t<std::remove_pointer_t<Pointer>>;
    if constexpr (is_char_type<C>) {
      if constexpr (std::is_same_v<std::remove_cv_t<Other>, std::basic_string<C>>)
        return PrintToString(static_cast<const C*>(value));
      else
        return PrintToString(static_cast<const void*>(value));
    } else {
      return PrintToString(value);
    }
  } else {
    return PrintToString(value);
  }
}

// The comparisons meet the two operands as the suite's own `a == b` would,
// with the language's conversions (a size_t with an int, a float with a
// double) and a float's exact `==`, as GoogleTest's do. The warnings those
// draw (-Wsign-compare, which -Wall enables, -Wconversion, -Wfloat-equal,
// ...) would name this header, where a suite can change nothing; GoogleTest
// is installed and built as a system header, which keeps them quiet, and so
// they stay quiet here, whichever way the header is reached.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wfloat-conversion"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wfloat-equal"
#endif
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wimplicit-int-float-conversion"
#endif

template <class T1, class T2>
AssertionResult CmpHelperEQ(const char* lhs_expression, const char* rhs_expression, const T1& lhs,
                            const T2& rhs) {
  if (lhs == rhs) return AssertionSuccess();
  return EqFailure(lhs_expression, rhs_expression, FormatForComparisonFailureMessage(lhs, rhs),
                   FormatForComparisonFailureMessage(rhs, lhs), false);
}

#define GTEST_VORN_CMP_HELPER_(name, op)                                                  \
  template <class T1, class T2>                                                           \
  AssertionResult CmpHelper##name(const char* lhs_expression, const char* rhs_expression, \
                                  const T1& lhs, const T2& rhs) {                         \
    if (lhs op rhs) return AssertionSuccess();                                            \
    return CmpFailure(lhs_expression, rhs_expression, #op,                                \
                      FormatForComparisonFailureMessage(lhs, rhs),                        \
                      FormatForComparisonFailureMessage(rhs, lhs));                       \
  }
GTEST_VORN_CMP_HELPER_(NE, !=)
GTEST_VORN_CMP_HELPER_(LT, <)
GTEST_VORN_CMP_HELPER_(LE, <=)
GTEST_VORN_CMP_HELPER_(GT, >)
GTEST_VORN_CMP_HELPER_(GE, >=)
#undef GTEST_VORN_CMP_HELPER_
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// C strings; a null pointer equals only another null one.
AssertionResult CmpHelperSTREQ(const char* lhs_expression, const char* rhs_expression,
                               const char* lhs, const char* rhs);
AssertionResult CmpHelperSTRNE(const char* lhs_expression, const char* rhs_expression,
                               const char* lhs, const char* rhs);
AssertionResult CmpHelperSTRCASEEQ(const char* lhs_expression, const char* rhs_expression,
                                   const char* lhs, const char* rhs);
AssertionResult CmpHelperSTRCASENE(const char* lhs_expression, const char* rhs_expression,
                                   const char* lhs, const char* rhs);
// Wide C strings (STREQ and STRNE only, as with GoogleTest).
AssertionResult CmpHelperSTREQ(const char* lhs_expression, const char* rhs_expression,
                               const wchar_t* lhs, const wchar_t* rhs);
AssertionResult CmpHelperSTRNE(const char* lhs_expression, const char* rhs_expression,
                               const wchar_t* lhs, const wchar_t* rhs);

// Within 4 units in the last place; NaN equals nothing.
bool almost_equal(float lhs, float rhs);
bool almost_equal(double lhs, double rhs);
// A value with the digits needed to tell it apart (digits10 + 2).
std::string precise_text(float value);
std::string precise_text(double value);

template <class F>
AssertionResult CmpHelperFloatingPointEQ(const char* lhs_expression, const char* rhs_expression,
                                         F lhs, F rhs) {
  if (almost_equal(lhs, rhs)) return AssertionSuccess();
  return EqFailure(lhs_expression, rhs_expression, precise_text(lhs), precise_text(rhs), false);
}

AssertionResult DoubleNearPredFormat(const char* expr1, const char* expr2,
                                     const char* abs_error_expr, double val1, double val2,
                                     double abs_error);

// What a statement under EXPECT_THROW and its kin did.
struct ThrowOutcome {
  enum Kind { nothing, expected, std_exception, other } kind = nothing;
  std::string description;  // "std::logic_error with description \"le\""
};

// Inside a catch (...): lets the runner's own unwinding (a failure raised by
// a vorn assertion, a skip, a thread's forced unwinding) go on, and
// describes anything else.
ThrowOutcome describe_current_exception();

#if GTEST_HAS_EXCEPTIONS
template <class Expected, class Statement>
ThrowOutcome run_for_throw(const Statement& statement) {
  try {
    statement();
  } catch (const Expected&) {
    return {ThrowOutcome::expected, {}};
  } catch (...) {
    return describe_current_exception();
  }
  return {};
}

template <class Statement>
ThrowOutcome run_for_any_throw(const Statement& statement) {
  try {
    statement();
  } catch (...) {
    ThrowOutcome outcome = describe_current_exception();
    return outcome;
  }
  return {};
}

#else

// A file built without exceptions (-fno-exceptions) keeps every other
// assertion, as with GoogleTest; the exception assertions are refused where
// they are used.
template <class Statement>
constexpr bool needs_exceptions = false;

template <class Expected, class Statement>
ThrowOutcome run_for_throw(const Statement&) {
  static_assert(needs_exceptions<Statement>,
                "EXPECT_THROW and ASSERT_THROW need C++ exceptions, which this file is built "
                "without (-fno-exceptions)");
  return {};
}

template <class Statement>
ThrowOutcome run_for_any_throw(const Statement&) {
  static_assert(needs_exceptions<Statement>,
                "EXPECT_ANY_THROW, EXPECT_NO_THROW and their ASSERT_ forms need C++ exceptions, "
                "which this file is built without (-fno-exceptions)");
  return {};
}

#endif

AssertionResult ThrowFailure(const char* statement, const char* expected_type,
                             const ThrowOutcome& outcome);
AssertionResult AnyThrowFailure(const char* statement);
AssertionResult NoThrowFailure(const char* statement, const ThrowOutcome& outcome);

// "{pred}({args}) evaluates to false, where\n{arg} evaluates to {value}"...
// (`arg_texts` holds one text per argument; Clang's -Weverything would call
// its indexing unsafe in every file that checks a predicate.)
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunknown-warning-option"
#pragma clang diagnostic ignored "-Wunsafe-buffer-usage"
#endif
template <class Pred, class... Args>
AssertionResult CheckPred(const char* pred_text, const char* const* arg_texts, const Pred& pred,
                          const Args&... args) {
  if (pred(args...)) return AssertionSuccess();
  AssertionResult failure = AssertionFailure();
  failure << pred_text << "(";
  for (std::size_t i = 0; i < sizeof...(Args); ++i) failure << (i ? ", " : "") << arg_texts[i];
  failure << ") evaluates to false, where";
  std::size_t i = 0;
  ((failure << "\n" << arg_texts[i++] << " evaluates to " << PrintToString(args)), ...);
  return failure;
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

// The count of fatal failures of the running test so far (for
// ASSERT_NO_FATAL_FAILURE).
int fatal_failure_count();
AssertionResult NoFatalFailureFailure(const char* statement, int before);

// One SCOPED_TRACE in force: a frame on the current thread's stack of
// contexts, which vorn's own VORN_CONTEXT shares.
class ScopedTraceEntry {
 public:
  ScopedTraceEntry(const char* file, int line, std::string message);
  ~ScopedTraceEntry();
  ScopedTraceEntry(const ScopedTraceEntry&) = delete;
  ScopedTraceEntry& operator=(const ScopedTraceEntry&) = delete;

 private:
  class Frame;
  Frame* frame_;
};

template <class T>
std::string trace_text(const T& message) {
  Message text;
  text << message;
  return text.GetString();
}

}  // namespace internal

class ScopedTrace {
 public:
  template <class T>
  ScopedTrace(const char* file, int line, const T& message)
      : entry_(file, line, internal::trace_text(message)) {}

 private:
  internal::ScopedTraceEntry entry_;
};

// Function forms of the floating-point predicates, for EXPECT_PRED_FORMAT2.
AssertionResult FloatLE(const char* expr1, const char* expr2, float val1, float val2);
AssertionResult DoubleLE(const char* expr1, const char* expr2, double val1, double val2);

}  // namespace testing

// `if` / `else` inside a macro without capturing a user's `else`.
#define GTEST_VORN_BLOCKER_ \
  switch (0)                \
  case 0:                   \
  default:

#define GTEST_VORN_MESSAGE_AT_(file, line, text, severity) \
  ::testing::internal::AssertHelper(severity, file, line, text) = ::testing::Message()
#define GTEST_VORN_NONFATAL_(text) \
  GTEST_VORN_MESSAGE_AT_(__FILE__, __LINE__, text, ::testing::internal::Severity::nonfatal)
#define GTEST_VORN_FATAL_(text) \
  return GTEST_VORN_MESSAGE_AT_(__FILE__, __LINE__, text, ::testing::internal::Severity::fatal)

#define GTEST_VORN_ASSERT_(expression, on_failure)                          \
  GTEST_VORN_BLOCKER_                                                       \
  if (const ::testing::AssertionResult gtest_ar = (expression))            \
    ;                                                                       \
  else                                                                      \
    on_failure(gtest_ar.failure_message())

#define GTEST_VORN_CHECK_TRUE_(condition, text, expected, on_failure) \
  GTEST_VORN_ASSERT_(::testing::internal::CheckBool((condition), text, expected), on_failure)

#define EXPECT_TRUE(condition) GTEST_VORN_CHECK_TRUE_(condition, #condition, true, GTEST_VORN_NONFATAL_)
#define EXPECT_FALSE(condition) GTEST_VORN_CHECK_TRUE_(condition, #condition, false, GTEST_VORN_NONFATAL_)
#define ASSERT_TRUE(condition) GTEST_VORN_CHECK_TRUE_(condition, #condition, true, GTEST_VORN_FATAL_)
#define ASSERT_FALSE(condition) GTEST_VORN_CHECK_TRUE_(condition, #condition, false, GTEST_VORN_FATAL_)
#define GTEST_EXPECT_TRUE(condition) EXPECT_TRUE(condition)
#define GTEST_EXPECT_FALSE(condition) EXPECT_FALSE(condition)
#define GTEST_ASSERT_TRUE(condition) ASSERT_TRUE(condition)
#define GTEST_ASSERT_FALSE(condition) ASSERT_FALSE(condition)

#define GTEST_VORN_CMP_(helper, a, b, on_failure) \
  GTEST_VORN_ASSERT_(::testing::internal::CmpHelper##helper(#a, #b, a, b), on_failure)

#define EXPECT_EQ(a, b) GTEST_VORN_CMP_(EQ, a, b, GTEST_VORN_NONFATAL_)
#define EXPECT_NE(a, b) GTEST_VORN_CMP_(NE, a, b, GTEST_VORN_NONFATAL_)
#define EXPECT_LT(a, b) GTEST_VORN_CMP_(LT, a, b, GTEST_VORN_NONFATAL_)
#define EXPECT_LE(a, b) GTEST_VORN_CMP_(LE, a, b, GTEST_VORN_NONFATAL_)
#define EXPECT_GT(a, b) GTEST_VORN_CMP_(GT, a, b, GTEST_VORN_NONFATAL_)
#define EXPECT_GE(a, b) GTEST_VORN_CMP_(GE, a, b, GTEST_VORN_NONFATAL_)
#define ASSERT_EQ(a, b) GTEST_VORN_CMP_(EQ, a, b, GTEST_VORN_FATAL_)
#define ASSERT_NE(a, b) GTEST_VORN_CMP_(NE, a, b, GTEST_VORN_FATAL_)
#define ASSERT_LT(a, b) GTEST_VORN_CMP_(LT, a, b, GTEST_VORN_FATAL_)
#define ASSERT_LE(a, b) GTEST_VORN_CMP_(LE, a, b, GTEST_VORN_FATAL_)
#define ASSERT_GT(a, b) GTEST_VORN_CMP_(GT, a, b, GTEST_VORN_FATAL_)
#define ASSERT_GE(a, b) GTEST_VORN_CMP_(GE, a, b, GTEST_VORN_FATAL_)
#define GTEST_ASSERT_EQ(a, b) ASSERT_EQ(a, b)
#define GTEST_ASSERT_NE(a, b) ASSERT_NE(a, b)
#define GTEST_ASSERT_LT(a, b) ASSERT_LT(a, b)
#define GTEST_ASSERT_LE(a, b) ASSERT_LE(a, b)
#define GTEST_ASSERT_GT(a, b) ASSERT_GT(a, b)
#define GTEST_ASSERT_GE(a, b) ASSERT_GE(a, b)

#define EXPECT_STREQ(a, b) GTEST_VORN_CMP_(STREQ, a, b, GTEST_VORN_NONFATAL_)
#define EXPECT_STRNE(a, b) GTEST_VORN_CMP_(STRNE, a, b, GTEST_VORN_NONFATAL_)
#define EXPECT_STRCASEEQ(a, b) GTEST_VORN_CMP_(STRCASEEQ, a, b, GTEST_VORN_NONFATAL_)
#define EXPECT_STRCASENE(a, b) GTEST_VORN_CMP_(STRCASENE, a, b, GTEST_VORN_NONFATAL_)
#define ASSERT_STREQ(a, b) GTEST_VORN_CMP_(STREQ, a, b, GTEST_VORN_FATAL_)
#define ASSERT_STRNE(a, b) GTEST_VORN_CMP_(STRNE, a, b, GTEST_VORN_FATAL_)
#define ASSERT_STRCASEEQ(a, b) GTEST_VORN_CMP_(STRCASEEQ, a, b, GTEST_VORN_FATAL_)
#define ASSERT_STRCASENE(a, b) GTEST_VORN_CMP_(STRCASENE, a, b, GTEST_VORN_FATAL_)

#define GTEST_VORN_FLOAT_(type, a, b, on_failure) \
  GTEST_VORN_ASSERT_(                              \
      ::testing::internal::CmpHelperFloatingPointEQ<type>(#a, #b, a, b), on_failure)
#define EXPECT_FLOAT_EQ(a, b) GTEST_VORN_FLOAT_(float, a, b, GTEST_VORN_NONFATAL_)
#define EXPECT_DOUBLE_EQ(a, b) GTEST_VORN_FLOAT_(double, a, b, GTEST_VORN_NONFATAL_)
#define ASSERT_FLOAT_EQ(a, b) GTEST_VORN_FLOAT_(float, a, b, GTEST_VORN_FATAL_)
#define ASSERT_DOUBLE_EQ(a, b) GTEST_VORN_FLOAT_(double, a, b, GTEST_VORN_FATAL_)
#define EXPECT_NEAR(a, b, abs_error)                                                            \
  GTEST_VORN_ASSERT_(                                                                           \
      ::testing::internal::DoubleNearPredFormat(#a, #b, #abs_error, a, b, abs_error), \
      GTEST_VORN_NONFATAL_)
#define ASSERT_NEAR(a, b, abs_error)                                                            \
  GTEST_VORN_ASSERT_(                                                                           \
      ::testing::internal::DoubleNearPredFormat(#a, #b, #abs_error, a, b, abs_error), \
      GTEST_VORN_FATAL_)

#define GTEST_VORN_THROW_(statement, expected_exception, on_failure)                          \
  GTEST_VORN_BLOCKER_                                                                         \
  if (const ::testing::internal::ThrowOutcome gtest_outcome =                                 \
          ::testing::internal::run_for_throw<expected_exception>([&] { statement; });        \
      gtest_outcome.kind == ::testing::internal::ThrowOutcome::expected)                      \
    ;                                                                                         \
  else                                                                                        \
    on_failure(::testing::internal::ThrowFailure(#statement, #expected_exception, gtest_outcome) \
                   .failure_message())
#define GTEST_VORN_ANY_THROW_(statement, on_failure)                                    \
  GTEST_VORN_BLOCKER_                                                                   \
  if (::testing::internal::run_for_any_throw([&] { statement; }).kind !=                \
      ::testing::internal::ThrowOutcome::nothing)                                       \
    ;                                                                                   \
  else                                                                                  \
    on_failure(::testing::internal::AnyThrowFailure(#statement).failure_message())
#define GTEST_VORN_NO_THROW_(statement, on_failure)                                              \
  GTEST_VORN_BLOCKER_                                                                            \
  if (const ::testing::internal::ThrowOutcome gtest_outcome =                                    \
          ::testing::internal::run_for_any_throw([&] { statement; });                           \
      gtest_outcome.kind == ::testing::internal::ThrowOutcome::nothing)                          \
    ;                                                                                            \
  else                                                                                           \
    on_failure(::testing::internal::NoThrowFailure(#statement, gtest_outcome).failure_message())

#define EXPECT_THROW(statement, type) GTEST_VORN_THROW_(statement, type, GTEST_VORN_NONFATAL_)
#define ASSERT_THROW(statement, type) GTEST_VORN_THROW_(statement, type, GTEST_VORN_FATAL_)
#define EXPECT_ANY_THROW(statement) GTEST_VORN_ANY_THROW_(statement, GTEST_VORN_NONFATAL_)
#define ASSERT_ANY_THROW(statement) GTEST_VORN_ANY_THROW_(statement, GTEST_VORN_FATAL_)
#define EXPECT_NO_THROW(statement) GTEST_VORN_NO_THROW_(statement, GTEST_VORN_NONFATAL_)
#define ASSERT_NO_THROW(statement) GTEST_VORN_NO_THROW_(statement, GTEST_VORN_FATAL_)

#define GTEST_VORN_NO_FATAL_FAILURE_(statement, on_failure)                                  \
  GTEST_VORN_BLOCKER_                                                                        \
  if (const int gtest_before = ::testing::internal::fatal_failure_count();                   \
      ([&] { statement; }(), ::testing::internal::fatal_failure_count() == gtest_before))    \
    ;                                                                                        \
  else                                                                                       \
    on_failure(                                                                              \
        ::testing::internal::NoFatalFailureFailure(#statement, gtest_before).failure_message())
#define EXPECT_NO_FATAL_FAILURE(statement) GTEST_VORN_NO_FATAL_FAILURE_(statement, GTEST_VORN_NONFATAL_)
#define ASSERT_NO_FATAL_FAILURE(statement) GTEST_VORN_NO_FATAL_FAILURE_(statement, GTEST_VORN_FATAL_)

// Predicates: EXPECT_PRED1 ... EXPECT_PRED5 and the PRED_FORMAT forms.
#define GTEST_VORN_PRED_(on_failure, pred, ...)                                             \
  GTEST_VORN_BLOCKER_                                                                       \
  if (const ::testing::AssertionResult gtest_ar = [&] {                                     \
        static constexpr const char* gtest_texts[] = {GTEST_VORN_STRINGS_(__VA_ARGS__)}; /* NOLINT(cppcoreguidelines-avoid-c-arrays,hicpp-avoid-c-arrays,modernize-avoid-c-arrays) */ \
        return ::testing::internal::CheckPred(#pred, gtest_texts, pred, __VA_ARGS__); /* NOLINT(cppcoreguidelines-pro-bounds-array-to-pointer-decay,hicpp-no-array-decay) */ \
      }())                                                                                  \
    ;                                                                                       \
  else                                                                                      \
    on_failure(gtest_ar.failure_message())
#define GTEST_VORN_STRINGS_(...) GTEST_VORN_STR_N_(__VA_ARGS__, _5, _4, _3, _2, _1)(__VA_ARGS__)
#define GTEST_VORN_STR_N_(a1, a2, a3, a4, a5, n, ...) GTEST_VORN_STR##n##_
#define GTEST_VORN_STR_1_(a) #a
#define GTEST_VORN_STR_2_(a, b) #a, #b
#define GTEST_VORN_STR_3_(a, b, c) #a, #b, #c
#define GTEST_VORN_STR_4_(a, b, c, d) #a, #b, #c, #d
#define GTEST_VORN_STR_5_(a, b, c, d, e) #a, #b, #c, #d, #e

#define EXPECT_PRED1(pred, v1) GTEST_VORN_PRED_(GTEST_VORN_NONFATAL_, pred, v1)
#define EXPECT_PRED2(pred, v1, v2) GTEST_VORN_PRED_(GTEST_VORN_NONFATAL_, pred, v1, v2)
#define EXPECT_PRED3(pred, v1, v2, v3) GTEST_VORN_PRED_(GTEST_VORN_NONFATAL_, pred, v1, v2, v3)
#define EXPECT_PRED4(pred, v1, v2, v3, v4) \
  GTEST_VORN_PRED_(GTEST_VORN_NONFATAL_, pred, v1, v2, v3, v4)
#define EXPECT_PRED5(pred, v1, v2, v3, v4, v5) \
  GTEST_VORN_PRED_(GTEST_VORN_NONFATAL_, pred, v1, v2, v3, v4, v5)
#define ASSERT_PRED1(pred, v1) GTEST_VORN_PRED_(GTEST_VORN_FATAL_, pred, v1)
#define ASSERT_PRED2(pred, v1, v2) GTEST_VORN_PRED_(GTEST_VORN_FATAL_, pred, v1, v2)
#define ASSERT_PRED3(pred, v1, v2, v3) GTEST_VORN_PRED_(GTEST_VORN_FATAL_, pred, v1, v2, v3)
#define ASSERT_PRED4(pred, v1, v2, v3, v4) GTEST_VORN_PRED_(GTEST_VORN_FATAL_, pred, v1, v2, v3, v4)
#define ASSERT_PRED5(pred, v1, v2, v3, v4, v5) \
  GTEST_VORN_PRED_(GTEST_VORN_FATAL_, pred, v1, v2, v3, v4, v5)

#define GTEST_VORN_PRED_FORMAT_(on_failure, pred_format, ...) \
  GTEST_VORN_ASSERT_(pred_format(GTEST_VORN_STRINGS_(__VA_ARGS__), __VA_ARGS__), on_failure)
#define EXPECT_PRED_FORMAT1(pf, v1) GTEST_VORN_PRED_FORMAT_(GTEST_VORN_NONFATAL_, pf, v1)
#define EXPECT_PRED_FORMAT2(pf, v1, v2) GTEST_VORN_PRED_FORMAT_(GTEST_VORN_NONFATAL_, pf, v1, v2)
#define EXPECT_PRED_FORMAT3(pf, v1, v2, v3) \
  GTEST_VORN_PRED_FORMAT_(GTEST_VORN_NONFATAL_, pf, v1, v2, v3)
#define EXPECT_PRED_FORMAT4(pf, v1, v2, v3, v4) \
  GTEST_VORN_PRED_FORMAT_(GTEST_VORN_NONFATAL_, pf, v1, v2, v3, v4)
#define EXPECT_PRED_FORMAT5(pf, v1, v2, v3, v4, v5) \
  GTEST_VORN_PRED_FORMAT_(GTEST_VORN_NONFATAL_, pf, v1, v2, v3, v4, v5)
#define ASSERT_PRED_FORMAT1(pf, v1) GTEST_VORN_PRED_FORMAT_(GTEST_VORN_FATAL_, pf, v1)
#define ASSERT_PRED_FORMAT2(pf, v1, v2) GTEST_VORN_PRED_FORMAT_(GTEST_VORN_FATAL_, pf, v1, v2)
#define ASSERT_PRED_FORMAT3(pf, v1, v2, v3) GTEST_VORN_PRED_FORMAT_(GTEST_VORN_FATAL_, pf, v1, v2, v3)
#define ASSERT_PRED_FORMAT4(pf, v1, v2, v3, v4) \
  GTEST_VORN_PRED_FORMAT_(GTEST_VORN_FATAL_, pf, v1, v2, v3, v4)
#define ASSERT_PRED_FORMAT5(pf, v1, v2, v3, v4, v5) \
  GTEST_VORN_PRED_FORMAT_(GTEST_VORN_FATAL_, pf, v1, v2, v3, v4, v5)

#define SUCCEED() \
  GTEST_VORN_MESSAGE_AT_(__FILE__, __LINE__, "", ::testing::internal::Severity::success)
#define GTEST_SUCCEED() SUCCEED()
#define ADD_FAILURE() GTEST_VORN_NONFATAL_("Failed")
#define ADD_FAILURE_AT(file, line) \
  GTEST_VORN_MESSAGE_AT_(file, line, "Failed", ::testing::internal::Severity::nonfatal)
#define FAIL() GTEST_VORN_FATAL_("Failed")
#define GTEST_FAIL() FAIL()
#define GTEST_FAIL_AT(file, line) \
  return GTEST_VORN_MESSAGE_AT_(file, line, "Failed", ::testing::internal::Severity::fatal)
#define GTEST_SKIP() \
  return GTEST_VORN_MESSAGE_AT_(__FILE__, __LINE__, "", ::testing::internal::Severity::skip)

#define GTEST_VORN_CONCAT_(a, b) GTEST_VORN_CONCAT_IMPL_(a, b)
#define GTEST_VORN_CONCAT_IMPL_(a, b) a##b
#define SCOPED_TRACE(message) \
  const ::testing::ScopedTrace GTEST_VORN_CONCAT_(gtest_trace_, __LINE__)(__FILE__, __LINE__, (message))
