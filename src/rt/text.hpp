// Small text helpers shared by the runtime and the runner.
#pragma once

#include <string>
#include <string_view>

namespace vorn::rt {

// Whether `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The quoted form of a text: in double quotes, with a backslash before each
// backslash and double quote; tab, carriage return, line feed and NUL as \t,
// \r, \n and \0; any other character that is not printable as \u{X} (X its
// code point in lower-case hexadecimal). A single quote stays as it is.
// Ill-formed UTF-8 bytes are written as \x{NN}.
std::string quoted(std::string_view text);

}  // namespace vorn::rt
