// Assertion messages.
#include "vorn/rt/assert.hpp"

#include "vorn/rt/assert_message.hpp"
#include "vorn/rt/decompose.hpp"
#include "vorn/rt/failure.hpp"
#include "vorn/rt/forced_unwind.hpp"

namespace vorn::rt {

// Builds the text of a failed assertion and hands it to raise_failure with the source location.
// The fail functions compose the whole message first and do not return to their caller.
// assert_true joins that path only when its condition is false. show_values stands before it: it
// turns a comparison's operands into text and reports whether that worked.
std::string relation_message(std::string_view word, const char* op, TextRef left, TextRef right,
                             TextRef message) {
  std::string text(word);
  text += " `left ";
  text += op;
  text += " right` failed";
  if (!message.empty()) {
    text += ": ";
    text += view(message);
  }
  text += "\n  left: ";
  text += view(left);
  text += "\n right: ";
  text += view(right);
  return text;
}

// `condition` must not be null, since its first character is read. An empty one is left out along
// with its ": ", so assert_true with the message "2 left" gives "assertion failed: 2 left".
std::string condition_message(std::string_view word, const char* condition, TextRef message) {
  std::string text(word);
  text += " failed";
  if (*condition != '\0') {
    text += ": ";
    text += condition;
  }
  if (!message.empty()) {
    text += ": ";
    text += view(message);
  }
  return text;
}

std::string condition_values_message(std::string_view word, const char* condition, TextRef left,
                                     TextRef right, TextRef message) {
  std::string text = condition_message(word, condition, message);
  // The values go after the user's message, which stays on the first line: "assertion failed: a ==
  // b: step 3", then "  left: 1" and " right: 2".
  text += "\n  left: ";
  text += view(left);
  text += "\n right: ";
  text += view(right);
  return text;
}

void fail_assert_op(const char* op, TextRef left, TextRef right, TextRef message,
                    vorn::detail::SourceSite where) {
  raise_failure(relation_message("assertion", op, left, right, message), where);
}

}  // namespace vorn::rt

namespace vorn::detail {

void fail_condition(const char* condition, rt::TextRef message, vorn::detail::SourceSite where) {
  rt::raise_failure(rt::condition_message("assertion", condition, message), where);
}

void fail_condition_values(const char* condition, rt::TextRef left, rt::TextRef right,
                           rt::TextRef message, vorn::detail::SourceSite where) {
  rt::raise_failure(rt::condition_values_message("assertion", condition, left, right, message), where);
}

void fail_at(vorn::detail::SourceSite where) { rt::raise_failure("explicit failure", where); }

bool show_values(ShowValues show, const void* comparison, rt::TextBuffer& left, rt::TextBuffer& right) {
  try {
    // `comparison` has lost its type here, so `show` must be the function that matches it.
    show(left, right, comparison);
    return true;
  } catch (rt::ForcedUnwind&) {
    throw;  // thread cancellation must finish unwinding
  } catch (const rt::Failure&) {
    throw;  // raised by a printer: reported and recorded already
  } catch (...) {
    // Any other exception from a printer costs only the values and does not replace the
    // assertion's own failure; the buffers may then hold partial text.
    return false;
  }
}

}  // namespace vorn::detail

namespace vorn {

void fail(rt::TextRef message, vorn::detail::SourceSite where) { rt::raise_failure(message, where); }

void assert_true(bool cond, rt::TextRef message, vorn::detail::SourceSite where) {
  if (!cond) [[unlikely]]
    detail::fail_condition("", message, where);
}

}  // namespace vorn
