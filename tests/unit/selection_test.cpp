// The set of exact names a command line gives.
#include <string>
#include <string_view>
#include <vector>

#include "vorn/runner/selection.hpp"
#include "vorn/test.hpp"

namespace selection {

using vorn::runner::NameSet;

VORN_TEST(a_name_set_holds_exactly_its_names) {
  // Enough names to spread over many slots; names that share all but their
  // last bytes, as test names do, and one given twice.
  std::vector<std::string> names;
  for (int i = 0; i < 5000; ++i) names.push_back("suite::case_" + std::to_string(i));
  names.push_back("suite::case_7");
  names.push_back("a_name_longer_than_one_word_of_eight_bytes_and_then_some");
  const NameSet set(names);
  for (const std::string& name : names) VORN_ASSERT(set.contains(name), "{}", name);
  for (std::string_view miss :
       {"suite::case_", "suite::case_5000", "suite::case_01", "uite::case_1", "suite::case_1 ",
        "a_name_longer_than_one_word_of_eight_bytes_and_then_som", ""})
    VORN_ASSERT(!set.contains(miss), "{}", miss);
}

VORN_TEST(an_empty_name_set_holds_nothing_and_the_empty_name_is_a_name) {
  const std::vector<std::string> none;
  VORN_ASSERT(!NameSet(none).contains(""));
  VORN_ASSERT(!NameSet(none).contains("a"));
  const std::vector<std::string> empty_name = {""};
  VORN_ASSERT(NameSet(empty_name).contains(""));
  VORN_ASSERT(!NameSet(empty_name).contains("a"));
}

}  // namespace selection
