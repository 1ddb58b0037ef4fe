// What a skip (skip.hpp) unwinds with, up to the test's boundary.
#pragma once

#include <string>
#include <utility>

namespace vorn::rt {

class Skip {
 public:
  explicit Skip(std::string reason) : reason_(std::move(reason)) {}
  // Empty when none was given.
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

}  // namespace vorn::rt
