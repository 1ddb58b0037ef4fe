// How the runner finds the suite name: the one a file declares with
// VORN_SUITE_NAME (declared_suite_name.hpp, which says what the name is
// for), or else one derived from the program path.
//
// The path's last component (after the final '/'), with ASCII letters
// lower-cased, ASCII digits and '_' kept, and every other character (a UTF-8
// character, or a maximal sequence of bytes that does not decode) replaced by
// one '_'. So "build/bin/Shop-Tests" gives "shop_tests". An empty result
// gives "tests".
#pragma once

#include <string>
#include <string_view>

#include "vorn/runner/declared_suite_name.hpp"

namespace vorn::runner {

// The name from a program path, by the rule above.
std::string suite_name_from_path(std::string_view program_path);

// The declared name, or the one derived from `program_path`. Ends the
// process with status 101 when two different names are declared.
std::string suite_name(std::string_view program_path);

}  // namespace vorn::runner
