// Assertion messages.
#include "vorn/rt/assert.hpp"

namespace vorn::rt {

void fail_assert_op(const char* op, const std::string& left, const std::string& right,
                    std::source_location where) {
  fail_assert_op(op, left, right, {}, where);
}

void fail_assert_op(const char* op, const std::string& left, const std::string& right,
                    std::string_view message, std::source_location where) {
  std::string text = "assertion `left ";
  text += op;
  text += " right` failed";
  if (!message.empty()) {
    text += ": ";
    text += message;
  }
  text += "\n  left: ";
  text += left;
  text += "\n right: ";
  text += right;
  raise_failure(std::move(text), where);
}

}  // namespace vorn::rt

namespace vorn::detail {

void fail_condition(const char* condition, std::source_location where) {
  fail_condition(condition, {}, where);
}

void fail_condition(const char* condition, std::string_view message, std::source_location where) {
  std::string text = "assertion failed";
  if (*condition != '\0') {
    text += ": ";
    text += condition;
  }
  if (!message.empty()) {
    text += ": ";
    text += message;
  }
  rt::raise_failure(std::move(text), where);
}

}  // namespace vorn::detail

namespace vorn {

void fail(std::string_view message, std::source_location where) {
  rt::raise_failure(std::string(message), where);
}

void assert_true(bool cond, std::string_view message, std::source_location where) {
  if (!cond) [[unlikely]]
    detail::fail_condition("", message, where);
}

}  // namespace vorn
