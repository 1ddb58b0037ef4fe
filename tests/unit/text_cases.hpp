// A table of texts made by the code under test against the texts expected,
// for the unit tests of value forms, formats and checked arithmetic.
#pragma once

#include <cstddef>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/test.hpp"

namespace unit_support {

struct TextCase {
  std::string got;
  std::string_view want;
};

// A failure names the case's index and is located at the caller.
inline void check_text_cases(const std::vector<TextCase>& cases,
                             std::source_location where = std::source_location::current()) {
  for (std::size_t i = 0; i < cases.size(); ++i)
    vorn::assert_eq(cases[i].got, cases[i].want, vorn::format("case {}", i), where);
}

}  // namespace unit_support
