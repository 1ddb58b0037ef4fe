// How many calls an expectation expects: Times(n), AtLeast, AtMost, Between,
// Exactly and AnyNumber, and the words failures describe them and a call
// count with ("to be called at least twice", "called 3 times").
#pragma once

#include <climits>
#include <string>

namespace testing {

// A closed range of call counts; `max` is INT_MAX when unbounded.
class Cardinality {
 public:
  Cardinality() = default;
  Cardinality(int min, int max) : min_(min < 0 ? 0 : min), max_(max < min_ ? min_ : max) {}

  int ConservativeLowerBound() const { return min_; }
  int ConservativeUpperBound() const { return max_; }
  bool IsSatisfiedByCallCount(int count) const { return count >= min_; }
  bool IsSaturatedByCallCount(int count) const { return count >= max_; }
  bool IsOverSaturatedByCallCount(int count) const { return count > max_; }

  // "called once", "never called", "called between 2 and 3 times", ...: what
  // follows "Expected: to be ".
  std::string Describe() const {
    if (max_ == INT_MAX) return min_ == 0 ? "called any number of times" : "called at least " + Times(min_);
    if (min_ == 0) return max_ == 0 ? "never called" : "called at most " + Times(max_);
    if (min_ == max_) return "called " + Times(min_);
    return "called between " + std::to_string(min_) + " and " + std::to_string(max_) + " times";
  }

  // "never called", "called once", "called twice", "called 3 times".
  static std::string DescribeActualCallCount(int count) {
    return count == 0 ? "never called" : "called " + Times(count);
  }

 private:
  static std::string Times(int n) {
    if (n == 1) return "once";
    if (n == 2) return "twice";
    return std::to_string(n) + " times";
  }

  int min_ = 1;
  int max_ = 1;
};

inline Cardinality Exactly(int n) { return Cardinality(n, n); }
inline Cardinality AtLeast(int n) { return Cardinality(n, INT_MAX); }
inline Cardinality AtMost(int n) { return Cardinality(0, n); }
inline Cardinality Between(int min, int max) { return Cardinality(min, max); }
inline Cardinality AnyNumber() { return Cardinality(0, INT_MAX); }

}  // namespace testing
