// Text helpers shared by the runtime and the runner: the one UTF-8 decoder
// of the library, Unicode white space, and the quoted form of texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorn::rt {

// U+FFFD, written in place of bytes that do not decode.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// One step of decoding.
struct Utf8Step {
  // The character's code point; U+FFFD when `well_formed` is false.
  char32_t code_point = 0xFFFD;
  // Bytes taken: the character's length, or else the length of the maximal
  // ill-formed subpart there (at least 1), as the Unicode Standard counts
  // them for substitution.
  std::size_t length = 1;
  bool well_formed = false;
};

// Decodes the character that starts at `bytes[at]`; `at < bytes.size()`.
// Overlong forms, surrogates, code points above U+10FFFF, truncated
// sequences and stray continuation bytes are ill-formed.
Utf8Step decode_utf8(std::string_view bytes, std::size_t at);

// Appends `code_point` (at most 0x1FFFFF) in UTF-8's pattern for its
// length; a surrogate or a value past U+10FFFF comes out ill-formed, as it
// must, so callers that write well-formed text leave those out first.
void append_utf8(std::string& out, char32_t code_point);

// A maximal ill-formed subpart: where it starts and how many bytes it has.
// A length of 0 means there is none (`position` is then the text's size).
struct IllFormedSubpart {
  std::size_t position = 0;
  std::size_t length = 0;
};

// The first maximal ill-formed subpart at or after `from`. Lets a caller
// walk well-formed runs without copying them.
IllFormedSubpart find_ill_formed_utf8(std::string_view bytes, std::size_t from = 0);

// Whether `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The Unicode White_Space property.
bool is_white_space(char32_t code_point);

// `text` without Unicode White_Space at either end. Ill-formed bytes are
// never white space.
std::string_view trim_white_space(std::string_view text);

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
