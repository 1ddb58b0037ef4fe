// Assertion messages.
#include "rt/assert.hpp"

#include "rt/text.hpp"

namespace vorn::rt {

// Turns compared values into text and raises the failure that shows them, one overload for each
// type the header's debug_repr_of converts to.
std::string debug_repr(std::uint64_t v) { return std::to_string(v); }
std::string debug_repr(std::int64_t v) { return std::to_string(v); }
std::string debug_repr(bool v) { return v ? "true" : "false"; }
std::string debug_repr(std::string_view v) { return quoted(v); }

void fail_assert_op(const char* op, const std::string& left, const std::string& right,
                    std::source_location where) {
  std::string message = "assertion `left ";
  message += op;
  message += " right` failed\n  left: ";
  message += left;
  message += "\n right: ";
  message += right;
  // Reports the failure and then throws, so control never returns, as the header's noreturn
  // promises.
  raise_failure(std::move(message), where);
}

}  // namespace vorn::rt
