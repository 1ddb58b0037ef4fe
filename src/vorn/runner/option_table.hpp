// The executable's options: the table that both the tokeniser and the usage
// text are made from, and the long help that follows the table.
#pragma once

#include <string>
#include <string_view>

#include "vorn/runner/option_parser.hpp"

namespace vorn::runner {

// The table the usage text shows.
const OptionTable& option_table();

// The table the tokeniser uses: `option_table` and the hidden --nocapture,
// which does exactly what --no-capture does.
const OptionTable& parser_option_table();

// The usage text for `program`, including the long help text.
std::string usage_text(std::string_view program);

}  // namespace vorn::runner
