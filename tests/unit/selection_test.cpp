// The set of exact names a command line gives.
#include <string>
#include <string_view>
#include <vector>

#include "vorn/runner/selection.hpp"
#include "vorn/test.hpp"

namespace selection {

using vorn::runner::NameSet;

VORN_TEST(a_name_set_holds_exactly_its_names_in_any_order_of_asking) {
  // Enough names to spread over many slots; names that share all but their
  // last bytes, as test names do, and one given twice.
  std::vector<std::string> names;
  for (int i = 0; i < 5000; ++i) names.push_back("suite::case_" + std::to_string(i));
  names.push_back("suite::case_7");
  names.push_back("a_name_longer_than_one_word_of_eight_bytes_and_then_some");
  const std::vector<std::string_view> misses = {
      "suite::case_",  "suite::case_5000", "suite::case_01", "uite::case_1", "suite::case_1 ",
      "a_name_longer_than_one_word_of_eight_bytes_and_then_som", ""};

  // As given (the order a listing gives), backwards, and with a miss
  // between every two names; each on a fresh set.
  std::vector<std::vector<std::string_view>> orders(3);
  for (const std::string& name : names) orders[0].push_back(name);
  orders[1].assign(orders[0].rbegin(), orders[0].rend());
  for (std::size_t i = 0; i < orders[0].size(); ++i) {
    orders[2].push_back(orders[0][i]);
    orders[2].push_back(misses[i % misses.size()]);
  }
  for (std::size_t k = 0; k < orders.size(); ++k) {
    const NameSet set(names);
    for (std::string_view asked : orders[k]) {
      bool is_miss = false;
      for (std::string_view miss : misses) is_miss = is_miss || asked == miss;
      VORN_ASSERT_EQ(set.contains(asked), !is_miss, "order {}: {}", k, asked);
    }
  }
  const NameSet set(names);
  for (std::string_view miss : misses) VORN_ASSERT(!set.contains(miss), "{}", miss);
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
