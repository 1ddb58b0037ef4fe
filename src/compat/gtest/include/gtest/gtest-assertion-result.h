// testing::AssertionResult: the outcome of a predicate, with the text that
// explains a failure; what EXPECT_TRUE and the PRED_FORMAT assertions take.
#pragma once

#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>

#include "gtest/gtest-message.h"

namespace testing {

class AssertionResult {
 public:
  AssertionResult(const AssertionResult&) = default;
  AssertionResult& operator=(const AssertionResult&) = default;

  // From a bool, or anything that converts to one.
  template <class T>
    requires(!std::is_convertible_v<T, AssertionResult> || std::is_same_v<std::decay_t<T>, bool>)
  explicit AssertionResult(const T& success) : success_(static_cast<bool>(success)) {}

  explicit operator bool() const { return success_; }
  AssertionResult operator!() const {
    AssertionResult negated(!success_);
    negated.message_ = message_;
    return negated;
  }

  // The explanation streamed onto the result, "" when none.
  const char* message() const { return message_.c_str(); }
  const char* failure_message() const { return message(); }

  template <class T>
  AssertionResult& operator<<(const T& value) {
    Message text;
    text << value;
    message_ += text.GetString();
    return *this;
  }
  AssertionResult& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    std::ostringstream text;
    text << manipulator;
    message_ += text.str();
    return *this;
  }

 private:
  bool success_ = false;
  std::string message_;
};

inline AssertionResult AssertionSuccess() { return AssertionResult(true); }
inline AssertionResult AssertionFailure() { return AssertionResult(false); }
inline AssertionResult AssertionFailure(const Message& message) {
  return AssertionFailure() << message;
}

}  // namespace testing
