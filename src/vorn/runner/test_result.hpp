// What a test body gives back: success, or a failure message.
//
//   vorn::TestResult body() {
//     if (!ready()) return vorn::TestResult::failure("not ready");
//     return vorn::TestResult::success();
//   }
//
// Every test file reaches this header, so it needs no complete std::string:
// a failure's message is kept out of line, and a success holds none and
// allocates nothing. A failure is made from a `const char*`, a std::string
// or a std::string_view; `message()` is a std::string (include <string> to
// use it).
#pragma once

#include <iosfwd>

#include "vorn/rt/text_ref.hpp"

namespace vorn {

class TestResult {
 public:
  static TestResult success() noexcept { return TestResult(); }
  static TestResult failure(rt::TextRef message) { return TestResult(message); }

  TestResult(const TestResult& other);
  TestResult(TestResult&& other) noexcept : message_(other.message_) { other.message_ = nullptr; }
  TestResult& operator=(const TestResult& other);
  TestResult& operator=(TestResult&& other) noexcept;
  ~TestResult() {
    if (message_ != nullptr) release();
  }

  bool ok() const noexcept { return message_ == nullptr; }
  // Empty for a success.
  const std::string& message() const;

 private:
  TestResult() noexcept = default;
  explicit TestResult(rt::TextRef message);
  void release() noexcept;

  std::string* message_ = nullptr;
};

class Bencher;

using TestBody = TestResult (*)();
using BenchBody = TestResult (*)(Bencher&);

}  // namespace vorn
