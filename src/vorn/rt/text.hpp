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
//
// Not printable: control characters (U+0000-U+001F, U+007F-U+009F), format
// characters (U+00AD, U+200B-U+200F, U+2060-U+2064, U+FEFF, ...), separators
// other than the space (U+00A0, U+2028, U+2029, U+3000, ...), private-use
// characters and the noncharacters. Everything else is written as it is.
std::string quoted(std::string_view text);

}  // namespace vorn::rt
