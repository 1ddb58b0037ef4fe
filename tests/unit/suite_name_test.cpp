// The suite name a program path gives.
#include <string>
#include <string_view>

#include "vorn/runner/suite_name.hpp"
#include "vorn/test.hpp"

namespace suite_name {

VORN_TEST(derived_from_the_program_file_name) {
  struct Case {
    std::string_view path;
    std::string_view name;
  };
  const Case cases[] = {
      {"shop_tests", "shop_tests"},
      {"./shop_tests", "shop_tests"},
      {"/opt/ci/bin/Shop-Tests", "shop_tests"},
      {"build/bin/fixture_x2", "fixture_x2"},
      {"bazel-out/k8-fastbuild/bin/pkg/cart.test", "cart_test"},
      {"dir.d/name with spaces", "name_with_spaces"},
      {"caf\xc3\xa9-\xe2\x82\xac", "caf___"},    // é, - and € are one '_' each
      {"a\xff\xfe" "b", "a__b"},                 // each byte that does not decode
      {"a\xe2\x82" "b", "a_b"},                  // a truncated character: one '_'
      {"ABC_def", "abc_def"},
      {"", "tests"},
      {"dir/", "tests"},
  };
  for (const Case& c : cases) {
    VORN_ASSERT_EQ(vorn::runner::suite_name_from_path(c.path), std::string(c.name), "path {}", c.path);
  }
}

}  // namespace suite_name
