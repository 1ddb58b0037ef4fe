// Which test's body the current thread runs.
#include "vorn/runner/current_test.hpp"

namespace vorn {
namespace {

thread_local std::string_view t_current_test;

}  // namespace

std::string_view current_test_name() { return t_current_test; }

namespace runner {

CurrentTestScope::CurrentTestScope(std::string_view name) noexcept : previous_(t_current_test) {
  t_current_test = name;
}

CurrentTestScope::~CurrentTestScope() { t_current_test = previous_; }

}  // namespace runner
}  // namespace vorn
