// Which test's body the current thread runs.
//
// For front-ends that register many tests with one shared body function (the
// GoogleTest compatibility library, src/compat/gtest): the body finds out
// which test it is running by this name.
#pragma once

#include <string_view>

namespace vorn {

// The registered name of the test whose body runs on this thread (its
// fixture's set-up and tear-down included); empty on every other thread,
// threads the test started among them.
std::string_view current_test_name();

namespace runner {

// Marks the current thread as running the body of `name` (which must outlive
// the scope) until destruction.
class CurrentTestScope {
 public:
  explicit CurrentTestScope(std::string_view name) noexcept;
  ~CurrentTestScope();
  CurrentTestScope(const CurrentTestScope&) = delete;
  CurrentTestScope& operator=(const CurrentTestScope&) = delete;

 private:
  std::string_view previous_;
};

}  // namespace runner
}  // namespace vorn
