// Tests registered by hand, with names no macro could give: any text will do.
#include <vorn/test_entry.hpp>

namespace {

vorn::TestResult passes() { return vorn::TestResult::success(); }

[[maybe_unused]] const bool registered = [] {
  const char* const names[] = {
      "hand made::name with spaces",
      "hand made::a \"quoted\" word",
      "hand made::semi;colon",
      "hand made::odd [1]]=] $HOME #hash \\ back",
      "-hand made::starts with a dash",
  };
  for (const char* name : names) {
    vorn::register_test(vorn::TestEntry{
        .registration = {.name = name,
                         .source_path = __FILE__,
                         .start_line = __LINE__},
        .test = &passes});
  }
  return true;
}();

}  // namespace
