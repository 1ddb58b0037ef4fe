// A body's result, with its failure message out of line.
#include "vorn/runner/test_result.hpp"

#include <string>
#include <utility>

namespace vorn {

// Even an empty text allocates a string, since `ok()` looks only at the pointer.
TestResult::TestResult(rt::TextRef message) : message_(new std::string(message.data, message.size)) {}

TestResult::TestResult(const TestResult& other)
    : message_(other.message_ != nullptr ? new std::string(*other.message_) : nullptr) {}

TestResult& TestResult::operator=(const TestResult& other) {
  // The copy is finished before the move assignment frees the old message, so a throwing
  // allocation changes nothing.
  if (this != &other) *this = TestResult(other);
  return *this;
}

TestResult& TestResult::operator=(TestResult&& other) noexcept {
  if (this != &other) {
    if (message_ != nullptr) release();
    // `other` then reads as a success, and the string keeps one owner.
    message_ = std::exchange(other.message_, nullptr);
  }
  return *this;
}

void TestResult::release() noexcept {
  delete message_;
  message_ = nullptr;
}

const std::string& TestResult::message() const {
  // Shared by every success; a failure's reference lasts only as long as its message.
  static const std::string none;
  return message_ != nullptr ? *message_ : none;
}

}  // namespace vorn
