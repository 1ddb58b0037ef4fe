// Assertion messages.
#include "vorn/rt/assert.hpp"

namespace vorn::rt {

void fail_assert_op(const char* op, const std::string& left, const std::string& right,
                    std::source_location where) {
  fail_assert_op(op, left, right, {}, where);
}

std::string relation_message(std::string_view word, const char* op, const std::string& left,
                             const std::string& right, std::string_view message) {
  std::string text(word);
  text += " `left ";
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
  return text;
}

std::string condition_message(std::string_view word, const char* condition,
                              std::string_view message) {
  std::string text(word);
  text += " failed";
  if (*condition != '\0') {
    text += ": ";
    text += condition;
  }
  if (!message.empty()) {
    text += ": ";
    text += message;
  }
  return text;
}

void fail_assert_op(const char* op, const std::string& left, const std::string& right,
                    std::string_view message, std::source_location where) {
  raise_failure(relation_message("assertion", op, left, right, message), where);
}

}  // namespace vorn::rt

namespace vorn::detail {

void fail_condition(const char* condition, std::source_location where) {
  fail_condition(condition, {}, where);
}

void fail_condition(const char* condition, std::string_view message, std::source_location where) {
  rt::raise_failure(rt::condition_message("assertion", condition, message), where);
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
