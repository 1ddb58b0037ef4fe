// The texts of failed assertions and checks, shared by their sources.
#pragma once

#include <string>
#include <string_view>

#include "vorn/rt/text_ref.hpp"

namespace vorn::rt {

inline std::string_view view(TextRef text) { return {text.data, text.size}; }

// The message of a failed operator assertion, "{word} `left {op} right`
// failed" and the two values, and of a failed condition, "{word} failed" and
// ": {condition}" unless it is empty; ": {message}" follows the first line
// unless `message` is empty. `word` is "assertion" or "check".
std::string relation_message(std::string_view word, const char* op, TextRef left, TextRef right,
                             TextRef message);
std::string condition_message(std::string_view word, const char* condition, TextRef message);
// A failed condition that was one comparison: its message, then the two
// values as an operator assertion shows them.
std::string condition_values_message(std::string_view word, const char* condition, TextRef left,
                                     TextRef right, TextRef message);

}  // namespace vorn::rt
