// Expectations on mock functions and what a call does: EXPECT_CALL and
// ON_CALL with their clauses, the function mocker each MOCK_METHOD holds,
// sequences, and testing::Mock.
//
// A call is matched against the function's expectations, the newest first;
// the first one that is active, whose prerequisites are satisfied and whose
// matchers accept the arguments handles it. A call that exceeds its
// expectation's count fails at once; one that no expectation takes fails as
// unexpected, unless the function has no expectation at all, when it is
// uninteresting: a warning (NaggyMock, the default), nothing (NiceMock) or a
// failure (StrictMock), and the default action. Unsatisfied expectations
// fail when the mock object is destroyed or verified. Failures go through
// the front-end's failure path, into the test whose thread made the call.
//
// All of a process's mock state is guarded by one mutex; actions run outside
// it, so an action may call another mock function.
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "gmock/gmock-actions.h"
#include "gmock/gmock-cardinalities.h"
#include "gtest/gtest-printers.h"


namespace testing {

class Expectation;
class Sequence;
template <class T>
class Matcher;

namespace internal {

template <class F>
class TypedExpectation;
template <class F>
class FunctionMocker;

// ---------------------------------------------------------------------------
// Matchers as mock arguments see them: any object with `m.matches(value)`
// and `m.describe(out)` (and optionally `explain(value, out)`), the protocol
// of vorn's matchers (<vorn/matchers.hpp>), so that those serve here as
// they are.

// A plain value given for an argument: the values equal to it, shown as
// GoogleTest's printers show them ("is equal to \"two\"").
template <class T>
struct MockEquality {
  T expected;
  template <class V>
    requires requires(const V& value, const T& wanted) { value == wanted; }
  bool matches(const V& value) const {
    return value == expected;
  }
  void describe(std::string& out) const { out += "is equal to " + PrintToString(expected); }
  void describe_negation(std::string& out) const { out += "isn't equal to " + PrintToString(expected); }
};

template <class M>
concept MatcherObject = requires(const M& m, std::string& out) { m.describe(out); };

// A matcher kept as it is; any other value stands for the matcher of the
// values equal to it.
template <class X>
auto ToMatcher(X&& x) {
  if constexpr (MatcherObject<std::decay_t<X>>)
    return std::decay_t<X>(std::forward<X>(x));
  else
    return MockEquality<std::decay_t<X>>{std::forward<X>(x)};
}

template <class M, class V>
concept Explains = requires(const M& m, const V& v, std::string& out) { m.explain(v, out); };

// A matcher of one type (a Matcher<T>, as A<T>() is) converts only to a
// matcher of arguments of that type, so that overloads of a mock function
// can be told apart by it.
template <class M>
struct TypedMatcherOf {};
template <class T>
struct TypedMatcherOf<::testing::Matcher<T>> {
  using type = T;
};

template <class M, class Value>
constexpr bool fits_exactly() {
  if constexpr (requires { typename TypedMatcherOf<M>::type; })
    return std::is_same_v<std::remove_cvref_t<typename TypedMatcherOf<M>::type>, Value>;
  else
    return true;
}

template <class M, class V>
concept MatchesValue = requires(const std::remove_cvref_t<M>& m, const V& v) {
  { m.matches(v) } -> std::convertible_to<bool>;
};

// A matcher of one argument of type T, whatever matcher it was made from.
template <class T>
class ArgMatcher {
 public:
  using Value = std::remove_cvref_t<T>;

  // A matcher as it is; a value of the argument's type, or one that
  // converts to it (as 'a' to an int, "two" to a std::string), as the
  // matcher of the values equal to it; any other value as the matcher of the
  // values that compare equal to it.
  template <class M>
  static auto Make(M&& m) {
    if constexpr (MatcherObject<std::decay_t<M>>)
      return std::decay_t<M>(std::forward<M>(m));
    else if constexpr (std::is_convertible_v<M&&, Value> && std::is_copy_constructible_v<Value>)
      return MockEquality<Value>{Value(std::forward<M>(m))};
    else
      return MockEquality<std::decay_t<M>>{std::forward<M>(m)};
  }

  template <class M>
    requires(!std::is_same_v<std::decay_t<M>, ArgMatcher> && fits_exactly<std::decay_t<M>, Value>() &&
             MatchesValue<decltype(Make(std::declval<M>())), Value>)
  ArgMatcher(M&& m)  // NOLINT: implicit, as EXPECT_CALL's arguments are given
      : impl_(std::make_shared<Model<decltype(Make(std::forward<M>(m)))>>(Make(std::forward<M>(m)))) {}

  bool Matches(const Value& value) const { return impl_->matches(value); }
  void DescribeTo(std::string& out) const { impl_->describe(out); }
  void ExplainTo(const Value& value, std::string& out) const { impl_->explain(value, out); }

 private:
  struct Concept {
    virtual ~Concept() = default;
    virtual bool matches(const Value& value) const = 0;
    virtual void describe(std::string& out) const = 0;
    virtual void explain(const Value& value, std::string& out) const = 0;
  };
  template <class M>
  struct Model final : Concept {
    explicit Model(M m) : matcher(std::move(m)) {}
    bool matches(const Value& value) const override { return static_cast<bool>(matcher.matches(value)); }
    void describe(std::string& out) const override { matcher.describe(out); }
    void explain(const Value& value, std::string& out) const override {
      if constexpr (Explains<M, Value>) matcher.explain(value, out);
    }
    M matcher;
  };
  std::shared_ptr<const Concept> impl_;
};

// The matchers of a call's arguments, one slot each (a slot, so that the
// tuple's own converting constructors never reach ArgMatcher's).
template <class T>
struct MatcherSlot {
  ArgMatcher<T> matcher;
};
template <class... Args>
using Matchers = std::tuple<MatcherSlot<Args>...>;

// EXPECT_CALL(mock, Name) with no argument list: every argument is `_`.
struct WithoutMatchers {};
template <class F>
struct Signature {};

// "5", or "@0x7ffd5a6c 5" for an argument passed by reference, as a call's
// arguments and results are shown.
template <class T>
void PrintArgument(const std::remove_reference_t<T>& value, std::ostream* os) {
  if constexpr (std::is_reference_v<T>) {
    *os << "@" << static_cast<const void*>(std::addressof(value)) << " ";
  }
  UniversalPrint(value, os);
}

// ---------------------------------------------------------------------------
// The process-wide mock state (gmock runtime, mock_registry.cpp).

class UntypedFunctionMocker;

// A failure found under the mutex, reported once it is released.
struct PendingFailure {
  const char* file;
  int line;
  std::string text;
};

// What an uninteresting call does.
enum class CallReaction { Allow, Warn, Fail };

std::mutex& MockMutex();
// An object's function took an expectation or a default action: verified
// with the object, and reported as leaked when it is never destroyed.
// Under MockMutex().
void RegisterMocker(const void* owner, UntypedFunctionMocker* mocker, const char* file, int line);
// Under MockMutex().
void UnregisterMocker(const void* owner, UntypedFunctionMocker* mocker);
// Under MockMutex().
CallReaction ReactionFor(const void* owner);
void SetReaction(const void* owner, CallReaction reaction);
void ClearReaction(const void* owner);
// Through the front-end's failure path, at file:line; never throws out of a
// destructor's reports (`in_destructor`).
void ReportMockFailure(const char* file, int line, const std::string& text, bool in_destructor = false);
void ReportMockFailures(const std::vector<PendingFailure>& failures, bool in_destructor);
// "\nGMOCK WARNING:\n{text}\n" into the running test's output.
void ReportMockWarning(const std::string& text);

class UntypedFunctionMocker {
 public:
  UntypedFunctionMocker() = default;
  UntypedFunctionMocker(const UntypedFunctionMocker&) = delete;
  UntypedFunctionMocker& operator=(const UntypedFunctionMocker&) = delete;
  virtual ~UntypedFunctionMocker() = default;
  // Under MockMutex(): adds the failures of the expectations that are not
  // satisfied, then forgets every expectation.
  virtual void VerifyAndClearExpectationsLocked(std::vector<PendingFailure>& failures) = 0;
  // Under MockMutex(): forgets the ON_CALL default actions.
  virtual void ClearDefaultActionsLocked() = 0;
};

// ---------------------------------------------------------------------------
// Expectations.

class ExpectationBase : public std::enable_shared_from_this<ExpectationBase> {
 public:
  ExpectationBase(const char* file, int line, std::string source)
      : file_(file), line_(line), source_(std::move(source)) {}
  ExpectationBase(const ExpectationBase&) = delete;
  ExpectationBase& operator=(const ExpectationBase&) = delete;
  virtual ~ExpectationBase() = default;

  const char* file() const { return file_; }
  int line() const { return line_; }
  const std::string& source() const { return source_; }

  // The rest under MockMutex().
  Cardinality cardinality() const {
    if (cardinality_set_) return cardinality_;
    const int once = static_cast<int>(once_count());
    if (has_repeated()) return AtLeast(once);
    return Exactly(once == 0 ? 1 : once);
  }
  bool IsSatisfied() const { return cardinality().IsSatisfiedByCallCount(call_count_); }
  bool AllPrerequisitesSatisfied() const {
    for (const auto& p : prerequisites_)
      if (!p->IsSatisfied() || !p->AllPrerequisitesSatisfied()) return false;
    return true;
  }
  void RetireAllPrerequisites() {
    for (const auto& p : prerequisites_) {
      if (p->retired_) continue;
      p->retired_ = true;
      p->RetireAllPrerequisites();
    }
  }
  // "         Expected: to be called once\n           Actual: never called -
  // unsatisfied and active".
  std::string DescribeCallCount() const {
    const Cardinality c = cardinality();
    std::string out = "         Expected: to be " + c.Describe() +
                      "\n           Actual: " + Cardinality::DescribeActualCallCount(call_count_) + " - ";
    out += c.IsOverSaturatedByCallCount(call_count_) ? "over-saturated"
           : c.IsSaturatedByCallCount(call_count_)   ? "saturated"
           : c.IsSatisfiedByCallCount(call_count_)   ? "satisfied"
                                                     : "unsatisfied";
    out += retired_ ? " and retired" : " and active";
    return out;
  }
  // Why a call in this state is not this expectation's, when it is retired
  // or waits for a prerequisite; empty otherwise.
  std::string ExplainStateMismatch() const {
    if (retired_) return "         Expected: the expectation is active\n           Actual: it is retired\n";
    return {};
  }
  std::string ExplainPrerequisites() const {
    std::string out =
        "         Expected: all pre-requisites are satisfied\n"
        "           Actual: the following immediate pre-requisites are not satisfied:\n";
    int i = 0;
    for (const auto& p : prerequisites_)
      if (!p->IsSatisfied() || !p->AllPrerequisitesSatisfied())
        out += std::string(p->file()) + ":" + std::to_string(p->line()) + ": pre-requisite #" +
               std::to_string(i++) + "\n";
    out += "                   (end of pre-requisites)\n";
    return out;
  }

 protected:
  virtual std::size_t once_count() const = 0;
  virtual bool has_repeated() const = 0;

  friend class ::testing::Sequence;
  friend class ::testing::Expectation;
  template <class F>
  friend class TypedExpectation;
  template <class F>
  friend class FunctionMocker;

  const char* file_;
  int line_;
  std::string source_;  // "EXPECT_CALL(mock, Name(3))"
  Cardinality cardinality_;
  bool cardinality_set_ = false;
  int call_count_ = 0;
  bool retired_ = false;
  bool retires_on_saturation_ = false;
  bool checked_action_count_ = false;
  std::vector<std::shared_ptr<ExpectationBase>> prerequisites_;
};

}  // namespace internal

// A handle on an expectation, for .After(...).
class Expectation {
 public:
  Expectation() = default;
  Expectation(internal::ExpectationBase& e) : expectation_(e.shared_from_this()) {}  // NOLINT: implicit
  bool operator==(const Expectation& other) const { return expectation_ == other.expectation_; }

 private:
  friend class ExpectationSet;
  template <class F>
  friend class internal::TypedExpectation;
  std::shared_ptr<internal::ExpectationBase> expectation_;
};

class ExpectationSet {
 public:
  ExpectationSet() = default;
  ExpectationSet(internal::ExpectationBase& e) { *this += Expectation(e); }  // NOLINT: implicit
  ExpectationSet(const Expectation& e) { *this += e; }                       // NOLINT: implicit
  ExpectationSet& operator+=(const Expectation& e) {
    for (const Expectation& known : expectations_)
      if (known == e) return *this;
    expectations_.push_back(e);
    return *this;
  }
  int size() const { return static_cast<int>(expectations_.size()); }
  std::vector<Expectation>::const_iterator begin() const { return expectations_.begin(); }
  std::vector<Expectation>::const_iterator end() const { return expectations_.end(); }

 private:
  std::vector<Expectation> expectations_;
};

// Expectations put in a sequence must be met in the order they were put in
// it. Copies are the same sequence.
class Sequence {
 public:
  Sequence() : last_(std::make_shared<std::shared_ptr<internal::ExpectationBase>>()) {}
  // Under MockMutex().
  void AddExpectationLocked(const std::shared_ptr<internal::ExpectationBase>& e) const {
    if (*last_ && *last_ != e) e->prerequisites_.push_back(*last_);
    *last_ = e;
  }

 private:
  std::shared_ptr<std::shared_ptr<internal::ExpectationBase>> last_;
};

namespace internal {
// The sequence of the innermost InSequence alive on this thread.
inline thread_local Sequence* t_implicit_sequence = nullptr;
}  // namespace internal

// While one lives, the expectations made on its thread form a sequence.
class InSequence {
 public:
  InSequence() {
    if (internal::t_implicit_sequence == nullptr) {
      sequence_ = std::make_unique<Sequence>();
      internal::t_implicit_sequence = sequence_.get();
    }
  }
  ~InSequence() {
    if (sequence_) internal::t_implicit_sequence = nullptr;
  }
  InSequence(const InSequence&) = delete;
  InSequence& operator=(const InSequence&) = delete;

 private:
  std::unique_ptr<Sequence> sequence_;
};

namespace internal {

template <class F>
class FunctionMocker;

template <class R, class... Args>
class TypedExpectation<R(Args...)> final : public ExpectationBase {
 public:
  using F = R(Args...);
  using View = std::tuple<const std::remove_reference_t<Args>&...>;

  TypedExpectation(const char* file, int line, std::string source, Matchers<Args...> matchers)
      : ExpectationBase(file, line, std::move(source)), matchers_(std::move(matchers)) {}

  TypedExpectation& Times(const Cardinality& cardinality) {
    ApplyClause(Clause::times, [&] {
      cardinality_ = cardinality;
      cardinality_set_ = true;
    });
    return *this;
  }
  TypedExpectation& Times(int n) { return Times(Exactly(n)); }
  TypedExpectation& WillOnce(const Action<F>& action) {
    ApplyClause(Clause::will_once, [&] { once_.push_back(action); });
    return *this;
  }
  TypedExpectation& WillRepeatedly(const Action<F>& action) {
    ApplyClause(Clause::will_repeatedly, [&] { repeated_ = action; });
    return *this;
  }
  TypedExpectation& RetiresOnSaturation() {
    ApplyClause(Clause::retires_on_saturation, [&] { retires_on_saturation_ = true; });
    return *this;
  }
  template <class... S>
  TypedExpectation& InSequence(const S&... sequences) {
    ApplyClause(Clause::in_sequence, [&] { (sequences.AddExpectationLocked(shared_from_this()), ...); });
    return *this;
  }
  template <class... E>
  TypedExpectation& After(const E&... expectations) {
    ApplyClause(Clause::after, [&] { (add_after(ExpectationSet(expectations)), ...); });
    return *this;
  }
  // A matcher of all the arguments together, as a tuple of them.
  template <class M>
  TypedExpectation& With(M&& matcher) {
    auto m = std::make_shared<std::decay_t<decltype(ToMatcher(std::forward<M>(matcher)))>>(
        ToMatcher(std::forward<M>(matcher)));
    ApplyClause(Clause::with, [&] {
      with_matches_ = [m](const View& args) { return static_cast<bool>(m->matches(args)); };
      with_describe_ = [m](std::string& out) { m->describe(out); };
    });
    return *this;
  }

  // The rest under MockMutex().
  bool MatchesArgs(const View& args) const {
    return matches_each(args, std::index_sequence_for<Args...>()) && (!with_matches_ || with_matches_(args));
  }
  bool ShouldHandle(const View& args) const {
    return !retired_ && MatchesArgs(args) && AllPrerequisitesSatisfied();
  }
  // "  Expected arg #0: is equal to 3\n           Actual: 5\n" for each
  // argument its matcher refuses, or the state that keeps it from the call.
  std::string ExplainMismatch(const View& args) const {
    if (retired_) return ExplainStateMismatch();
    if (!MatchesArgs(args)) {
      std::string out;
      explain_each(args, out, std::index_sequence_for<Args...>());
      if (with_matches_ && !with_matches_(args)) {
        out += "  Expected args: ";
        with_describe_(out);
        out += "\n           Actual: don't match\n";
      }
      return out;
    }
    if (!AllPrerequisitesSatisfied()) return ExplainPrerequisites();
    return {};
  }

 private:
  friend class FunctionMocker<F>;

  // The clauses of an EXPECT_CALL, in the order they must be written; a
  // clause out of it (or one written twice that may not be) fails the test
  // at the EXPECT_CALL, as gMock does, and takes effect all the same.
  enum class Clause { none, with, times, in_sequence, after, will_once, will_repeatedly, retires_on_saturation };

  template <class Apply>
  void ApplyClause(Clause clause, Apply apply) {
    const char* wrong = nullptr;
    {
      const std::lock_guard<std::mutex> lock(MockMutex());
      wrong = ClauseOutOfOrder(clause);
      if (clause > last_clause_) last_clause_ = clause;
      apply();
    }
    if (wrong != nullptr) ReportMockFailure(file_, line_, wrong);
  }
  const char* ClauseOutOfOrder(Clause clause) const {
    const Clause last = last_clause_;
    switch (clause) {
      case Clause::with:
        if (last == Clause::with) return ".With() cannot appear more than once in an EXPECT_CALL().";
        if (last != Clause::none) return ".With() must be the first clause in an EXPECT_CALL().";
        return nullptr;
      case Clause::times:
        if (last == Clause::times) return ".Times() cannot appear more than once in an EXPECT_CALL().";
        if (last > Clause::times)
          return ".Times() may only appear *before* .InSequence(), .WillOnce(), .WillRepeatedly(), or "
                 ".RetiresOnSaturation(), not after.";
        return nullptr;
      case Clause::in_sequence:
        if (last > Clause::in_sequence)
          return ".InSequence() cannot appear after .After(), .WillOnce(), .WillRepeatedly(), or "
                 ".RetiresOnSaturation().";
        return nullptr;
      case Clause::after:
        if (last > Clause::after)
          return ".After() cannot appear after .WillOnce(), .WillRepeatedly(), or .RetiresOnSaturation().";
        return nullptr;
      case Clause::will_once:
        if (last > Clause::will_once)
          return ".WillOnce() cannot appear after .WillRepeatedly() or .RetiresOnSaturation().";
        return nullptr;
      case Clause::will_repeatedly:
        if (last == Clause::will_repeatedly)
          return ".WillRepeatedly() cannot appear more than once in an EXPECT_CALL().";
        if (last > Clause::will_repeatedly) return ".WillRepeatedly() cannot appear after .RetiresOnSaturation().";
        return nullptr;
      case Clause::retires_on_saturation:
        if (last == Clause::retires_on_saturation) return ".RetiresOnSaturation() cannot appear more than once.";
        return nullptr;
      case Clause::none: return nullptr;
    }
    return nullptr;
  }

  std::size_t once_count() const override { return once_.size(); }
  bool has_repeated() const override { return repeated_.has_value(); }

  void add_after(const ExpectationSet& set) {
    for (const Expectation& e : set)
      if (e.expectation_) prerequisites_.push_back(e.expectation_);
  }

  template <std::size_t... I>
  bool matches_each(const View& args, std::index_sequence<I...>) const {
    return (std::get<I>(matchers_).matcher.Matches(std::get<I>(args)) && ...);
  }
  template <std::size_t... I>
  void explain_each(const View& args, std::string& out, std::index_sequence<I...>) const {
    (explain_one<I>(args, out), ...);
  }
  template <std::size_t I>
  void explain_one(const View& args, std::string& out) const {
    const auto& matcher = std::get<I>(matchers_).matcher;
    const auto& value = std::get<I>(args);
    if (matcher.Matches(value)) return;
    out += "  Expected arg #" + std::to_string(I) + ": ";
    matcher.DescribeTo(out);
    std::ostringstream actual;
    UniversalPrint(value, &actual);
    out += "\n           Actual: " + actual.str();
    std::string why;
    matcher.ExplainTo(value, why);
    if (!why.empty()) out += ", " + why;
    out += "\n";
  }

  // The warning a first call gets when the count leaves some WillOnce()
  // never used, or calls that no action covers.
  std::string CheckActionCount() {
    checked_action_count_ = true;
    if (!cardinality_set_) return {};
    const int upper = cardinality_.ConservativeUpperBound();
    const int once = static_cast<int>(once_.size());
    const std::string place = std::string(file_) + ":" + std::to_string(line_) + ": ";
    auto will_once = [](int n) { return std::to_string(n) + (n == 1 ? " WillOnce()" : " WillOnce()s"); };
    if (once > upper || (once == upper && repeated_)) {
      std::string has = repeated_ ? (once == 0 ? std::string("a WillRepeatedly()")
                                               : will_once(once) + " and a WillRepeatedly()")
                                  : will_once(once);
      return place + "Too many actions specified in " + source_ + "...\nExpected to be " +
             cardinality_.Describe() + ", but has " + has + ".";
    }
    if (!repeated_ && once > 0 && once < upper)
      return place + "Too few actions specified in " + source_ + "...\nExpected to be " +
             cardinality_.Describe() + ", but has only " + will_once(once) + ".";
    return {};
  }

  Matchers<Args...> matchers_;
  std::function<bool(const View&)> with_matches_;
  std::function<void(std::string&)> with_describe_;
  std::vector<Action<F>> once_;
  std::optional<Action<F>> repeated_;
  Clause last_clause_ = Clause::none;
};

// ON_CALL(mock, Name(matchers...)).WillByDefault(action).
template <class F>
class OnCallRule;
template <class R, class... Args>
class OnCallRule<R(Args...)> {
 public:
  using F = R(Args...);
  using View = std::tuple<const std::remove_reference_t<Args>&...>;

  OnCallRule(const char* file, int line, Matchers<Args...> matchers)
      : file_(file), line_(line), matchers_(std::move(matchers)) {}

  OnCallRule& WillByDefault(const Action<F>& action) {
    const std::lock_guard<std::mutex> lock(MockMutex());
    action_ = action;
    return *this;
  }
  template <class M>
  OnCallRule& With(M&& matcher) {
    auto m = std::make_shared<std::decay_t<decltype(ToMatcher(std::forward<M>(matcher)))>>(
        ToMatcher(std::forward<M>(matcher)));
    const std::lock_guard<std::mutex> lock(MockMutex());
    with_matches_ = [m](const View& args) { return static_cast<bool>(m->matches(args)); };
    return *this;
  }

  // Under MockMutex().
  bool Matches(const View& args) const {
    return matches_each(args, std::index_sequence_for<Args...>()) && (!with_matches_ || with_matches_(args));
  }
  const char* file() const { return file_; }
  int line() const { return line_; }
  const Action<F>& action() const { return action_; }

 private:
  template <std::size_t... I>
  bool matches_each(const View& args, std::index_sequence<I...>) const {
    return (std::get<I>(matchers_).matcher.Matches(std::get<I>(args)) && ...);
  }

  const char* file_;
  int line_;
  Matchers<Args...> matchers_;
  std::function<bool(const View&)> with_matches_;
  Action<F> action_;
};

// What EXPECT_CALL(mock, Name(matchers...)) names before its clauses: the
// mocker, its object and the matchers.
template <class F>
class MockCallPattern;
template <class R, class... Args>
class MockCallPattern<R(Args...)> {
 public:
  using F = R(Args...);
  MockCallPattern(FunctionMocker<F>* mocker, const void* owner, Matchers<Args...> matchers)
      : mocker_(mocker), owner_(owner), matchers_(std::move(matchers)) {}

  // The second half of the EXPECT_CALL(mock, Name) spelling.
  MockCallPattern& operator()(const WithoutMatchers&, void* const) { return *this; }

  TypedExpectation<F>& InternalExpectedAt(const char* file, int line, const char* object, const char* call) {
    return mocker_->AddExpectation(owner_, file, line,
                                   std::string("EXPECT_CALL(") + object + ", " + call + ")", matchers_);
  }
  OnCallRule<F>& InternalDefaultActionSetAt(const char* file, int line, const char*, const char*) {
    return mocker_->AddOnCall(owner_, file, line, matchers_);
  }

 private:
  FunctionMocker<F>* mocker_;
  const void* owner_;
  Matchers<Args...> matchers_;
};

// A result of type R held across the report of the call that made it.
template <class R>
struct ResultHolder {
  std::optional<R> value;
  R take() { return std::move(*value); }
};
template <class R>
struct ResultHolder<R&> {
  R* value = nullptr;
  R& take() { return *value; }
};

// The state and the behaviour of one mock function of one object.
template <class R, class... Args>
class FunctionMocker<R(Args...)> final : public UntypedFunctionMocker {
 public:
  using F = R(Args...);
  using View = std::tuple<const std::remove_reference_t<Args>&...>;

  FunctionMocker(const char* name, const char* file, int line) : name_(name), file_(file), line_(line) {}

  ~FunctionMocker() override {
    std::vector<PendingFailure> failures;
    {
      const std::lock_guard<std::mutex> lock(MockMutex());
      VerifyAndClearExpectationsLocked(failures);
      ClearDefaultActionsLocked();
      if (registered_) UnregisterMocker(owner_, this);
    }
    ReportMockFailures(failures, true);
  }

  MockCallPattern<F> With(const void* owner, ArgMatcher<Args>... matchers) {
    return MockCallPattern<F>(this, owner, Matchers<Args...>(MatcherSlot<Args>{std::move(matchers)}...));
  }
  MockCallPattern<F> WithAnyArguments(const void* owner) {
    return MockCallPattern<F>(this, owner, Matchers<Args...>(MatcherSlot<Args>{AnyArgument<Args>()}...));
  }

  TypedExpectation<F>& AddExpectation(const void* owner, const char* file, int line, std::string source,
                                      const Matchers<Args...>& matchers) {
    auto e = std::make_shared<TypedExpectation<F>>(file, line, std::move(source), matchers);
    const std::lock_guard<std::mutex> lock(MockMutex());
    adopt(owner, file, line);
    expectations_.push_back(e);
    if (t_implicit_sequence != nullptr) t_implicit_sequence->AddExpectationLocked(e);
    return *e;
  }
  OnCallRule<F>& AddOnCall(const void* owner, const char* file, int line,
                           const Matchers<Args...>& matchers) {
    auto rule = std::make_shared<OnCallRule<F>>(file, line, matchers);
    const std::lock_guard<std::mutex> lock(MockMutex());
    adopt(owner, file, line);
    on_calls_.push_back(rule);
    return *rule;
  }

  void VerifyAndClearExpectationsLocked(std::vector<PendingFailure>& failures) override {
    for (const auto& e : expectations_)
      if (!e->IsSatisfied())
        failures.push_back({e->file(), e->line(),
                            "Actual function call count doesn't match " + e->source() + "...\n" +
                                e->DescribeCallCount()});
    expectations_.clear();
  }
  void ClearDefaultActionsLocked() override { on_calls_.clear(); }

  // A call of the mock function on `owner`.
  R Invoke(const void* owner, std::add_rvalue_reference_t<Args>... args) {
    const View view(args...);
    Decision d = decide(owner, view);
    const bool reported = d.kind != Kind::Matched &&
                          !(d.kind == Kind::Uninteresting && d.reaction == CallReaction::Allow);
    // The arguments as called, before an action changes or moves them; only
    // for a call that is reported.
    const std::string call = reported ? describe_call(view) : std::string();
    if (!d.action_warning.empty()) ReportMockWarning(d.action_warning);
    std::string tail;
    if (d.on_call_file != nullptr)
      tail = std::string("taking default action specified at:\n") + d.on_call_file + ":" +
             std::to_string(d.on_call_line) + ":";
    else if (d.kind != Kind::Matched || d.action.IsDoDefault())
      tail = std::is_void_v<R> ? "returning directly." : "returning default value.";
    auto report = [&](const std::string& returns) {
      const std::string body = "\n    Function call: " + call + returns;
      switch (d.kind) {
        case Kind::Matched: return;
        case Kind::OverSaturated:
          ReportMockFailure(d.file, d.line,
                            "Mock function called more times than expected - " + tail + body + "\n" + d.detail);
          return;
        case Kind::Unexpected:
          ReportMockFailure(file_, line_, "Unexpected mock function call - " + tail + body + "\n" + d.detail);
          return;
        case Kind::Uninteresting: {
          const std::string text = "Uninteresting mock function call - " + tail + body;
          if (d.reaction == CallReaction::Fail) {
            ReportMockFailure(file_, line_, text);
          } else if (d.reaction == CallReaction::Warn) {
            ReportMockWarning(text +
                              "\nNOTE: You can safely ignore the above warning unless this call should not "
                              "happen.  Do not suppress it by blindly adding an EXPECT_CALL() if you don't "
                              "mean to enforce the call.  See "
                              "https://github.com/google/googletest/blob/master/docs/"
                              "gmock_cook_book.md#knowing-when-to-expect for details.");
          }
          return;
        }
      }
    };
    if constexpr (std::is_void_v<R>) {
      try {
        perform(d.action, std::forward<Args>(args)...);
      } catch (...) {
        report("");
        throw;
      }
      report("");
    } else {
      ResultHolder<R> result;
      try {
        if constexpr (std::is_reference_v<R>)
          result.value = std::addressof(perform(d.action, std::forward<Args>(args)...));
        else
          result.value.emplace(perform(d.action, std::forward<Args>(args)...));
      } catch (...) {
        report("");
        throw;
      }
      if (reported) {
        std::ostringstream shown;
        PrintArgument<R>(*result.value, &shown);
        report("\n          Returns: " + shown.str());
      }
      return result.take();
    }
  }

 private:
  enum class Kind { Matched, OverSaturated, Unexpected, Uninteresting };

  struct Decision {
    Kind kind = Kind::Matched;
    Action<F> action;  // the default action when IsDoDefault()
    const char* on_call_file = nullptr;  // the ON_CALL whose action is taken
    int on_call_line = 0;
    const char* file = nullptr;  // the expectation's, for its failure
    int line = 0;
    std::string detail;  // what follows the call in the failure
    std::string action_warning;
    CallReaction reaction = CallReaction::Warn;
  };

  template <class T>
  static ArgMatcher<T> AnyArgument() {
    struct Anything {
      bool matches(const std::remove_cvref_t<T>&) const { return true; }
      void describe(std::string& out) const { out += "is anything"; }
    };
    return ArgMatcher<T>(Anything{});
  }

  // Under MockMutex(): first registration ties the function to its object.
  void adopt(const void* owner, const char* file, int line) {
    owner_ = owner;
    if (!registered_) {
      RegisterMocker(owner, this, file, line);
      registered_ = true;
    }
  }

  Decision decide(const void* owner, const View& view) {
    Decision d;
    const std::lock_guard<std::mutex> lock(MockMutex());
    if (!registered_) owner_ = owner;
    std::shared_ptr<TypedExpectation<F>> chosen;
    for (auto it = expectations_.rbegin(); it != expectations_.rend(); ++it)
      if ((*it)->ShouldHandle(view)) {
        chosen = *it;
        break;
      }
    if (chosen) {
      TypedExpectation<F>& e = *chosen;
      if (!e.checked_action_count_) d.action_warning = e.CheckActionCount();
      const int count = ++e.call_count_;
      const Cardinality c = e.cardinality();
      e.RetireAllPrerequisites();
      if (c.IsOverSaturatedByCallCount(count)) {
        d.kind = Kind::OverSaturated;
        d.file = e.file();
        d.line = e.line();
        d.detail = e.DescribeCallCount();
      } else {
        if (e.retires_on_saturation_ && c.IsSaturatedByCallCount(count)) e.retired_ = true;
        const std::size_t k = static_cast<std::size_t>(count);
        if (k <= e.once_.size()) {
          d.action = e.once_[k - 1];
        } else if (e.repeated_) {
          d.action = *e.repeated_;
        } else if (!e.once_.empty()) {
          const std::size_t n = e.once_.size();
          d.action_warning += (d.action_warning.empty() ? "" : "\n") + std::string(e.file()) + ":" +
                              std::to_string(e.line()) + ": Actions ran out in " + e.source() +
                              "...\nCalled " + std::to_string(count) + " times, but only " +
                              std::to_string(n) + (n == 1 ? " WillOnce() is" : " WillOnce()s are") +
                              " specified - returning default value.";
        }
      }
    } else if (expectations_.empty()) {
      d.kind = Kind::Uninteresting;
      d.reaction = ReactionFor(owner_);
    } else {
      d.kind = Kind::Unexpected;
      const std::size_t n = expectations_.size();
      d.detail = "Google Mock tried the following " + std::to_string(n) +
                 (n == 1 ? " expectation, but it didn't match:\n" : " expectations, but none matched:\n");
      for (std::size_t i = 0; i < n; ++i) {
        const TypedExpectation<F>& e = *expectations_[i];
        d.detail += "\n";
        d.detail += std::string(e.file()) + ":" + std::to_string(e.line()) + ": ";
        if (n > 1) d.detail += "tried expectation #" + std::to_string(i) + ": ";
        d.detail += e.source() + "...\n" + e.ExplainMismatch(view) + e.DescribeCallCount();
      }
    }
    if (d.action.IsDoDefault()) {
      for (auto it = on_calls_.rbegin(); it != on_calls_.rend(); ++it)
        if ((*it)->Matches(view)) {
          d.action = (*it)->action();
          d.on_call_file = (*it)->file();
          d.on_call_line = (*it)->line();
          break;
        }
    }
    return d;
  }

  std::string describe_call(const View& view) const {
    std::ostringstream out;
    out << name_ << "(";
    print_each(view, out, std::index_sequence_for<Args...>());
    out << ")";
    return out.str();
  }
  template <std::size_t... I>
  static void print_each(const View& view, std::ostringstream& out, std::index_sequence<I...>) {
    ((out << (I == 0 ? "" : ", "), PrintArgument<std::tuple_element_t<I, std::tuple<Args...>>>(std::get<I>(view), &out)),
     ...);
  }

  static R perform(const Action<F>& action, std::add_rvalue_reference_t<Args>... args) {
    if (!action.IsDoDefault()) return action.Perform(std::forward<Args>(args)...);
    return DefaultValue<R>::Get();
  }

  const char* name_;
  const char* file_;  // where MOCK_METHOD declares it
  int line_;
  // Under MockMutex().
  const void* owner_ = nullptr;
  bool registered_ = false;
  std::vector<std::shared_ptr<TypedExpectation<F>>> expectations_;  // in the order made
  std::vector<std::shared_ptr<OnCallRule<F>>> on_calls_;
};

}  // namespace internal

// Verification and leak control of mock objects.
class Mock {
 public:
  // Verifies the object's expectations (a failure for each unsatisfied one)
  // and forgets them; true when all were satisfied.
  static bool VerifyAndClearExpectations(void* mock_object);
  // The same, and forgets the object's ON_CALL default actions too.
  static bool VerifyAndClear(void* mock_object);
  // The object is not reported when it is never destroyed.
  static void AllowLeak(const void* mock_object);
};

}  // namespace testing

// EXPECT_CALL(mock, Name(matchers...)) and EXPECT_CALL(mock, Name) (any
// arguments), then clauses; ON_CALL likewise with WillByDefault.
#define EXPECT_CALL(obj, call)                                                   \
  ((obj).gmock_##call)(::testing::internal::WithoutMatchers(), nullptr)          \
      .InternalExpectedAt(__FILE__, __LINE__, #obj, #call)
#define ON_CALL(obj, call)                                                       \
  ((obj).gmock_##call)(::testing::internal::WithoutMatchers(), nullptr)          \
      .InternalDefaultActionSetAt(__FILE__, __LINE__, #obj, #call)
