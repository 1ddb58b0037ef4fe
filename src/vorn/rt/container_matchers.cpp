// The container matchers' counting words and the pairing of elements with
// matchers.
#include "vorn/rt/container_matchers.hpp"

#include <string>
#include <vector>

namespace vorn::detail {

void append_count(std::string& out, std::size_t n) {
  out += std::to_string(n);
  // Only 1 takes the singular, so an empty container reads "0 elements".
  out += n == 1 ? " element" : " elements";
}

void append_index(std::string& out, std::size_t i) {
  out += "element #";
  out += std::to_string(i);
}

namespace {

// Finds an augmenting path from element `e` (Kuhn's method): true when `e`
// could be paired, moving earlier pairs along the way.
bool augment(const std::vector<char>& fits, std::size_t matchers, std::size_t e, std::vector<char>& seen,
             std::vector<std::size_t>& element_of) {
  for (std::size_t m = 0; m < matchers; ++m) {
    // A matcher is tried once per search, which keeps the recursion from going round in circles
    // and its depth within the number of matchers.
    if (!fits[e * matchers + m] || seen[m]) continue;
    seen[m] = 1;
    // If element 0 fits matchers 0 and 1 and holds 0, and element 1 fits only 0, the inner call
    // moves element 0 to matcher 1 and frees 0 for element 1.
    if (element_of[m] == unpaired || augment(fits, matchers, element_of[m], seen, element_of)) {
      // Written only once the holder has moved, so a failed search leaves the pairs as they were.
      element_of[m] = e;
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::size_t> pair_elements(const std::vector<char>& fits, std::size_t elements, std::size_t matchers) {
  std::vector<std::size_t> element_of(matchers, unpaired);
  for (std::size_t e = 0; e < elements; ++e) {
    // Marks last for one search; kept longer, they would hide matchers whose holders can now move.
    std::vector<char> seen(matchers, 0);
    augment(fits, matchers, e, seen, element_of);
  }
  return element_of;
}

void explain_unpaired(std::string& out, const std::vector<std::size_t>& element_of, std::size_t elements,
                      const std::vector<std::string>& descriptions, const std::vector<std::string>& shown) {
  std::vector<char> paired(elements, 0);
  bool first = true;
  for (std::size_t m = 0; m < element_of.size(); ++m) {
    if (element_of[m] != unpaired) {
      // Turns the matcher-to-element table round, so entries must be below `elements`.
      paired[element_of[m]] = 1;
      continue;
    }
    out += first ? "no element is paired with #" : "; no element is paired with #";
    out += std::to_string(m) + " (" + descriptions[m] + ")";
    first = false;
  }
  for (std::size_t e = 0; e < elements; ++e) {
    if (paired[e]) continue;
    // `first` carries over from the matchers' loop, so the separator also falls between the two
    // kinds of entry.
    out += first ? "" : "; ";
    append_index(out, e);
    out += " (" + shown[e] + ") is paired with none";
    first = false;
  }
}

}  // namespace vorn::detail
