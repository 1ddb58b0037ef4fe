// Text helpers of the runtime: UTF-8 decoding and validation, white space,
// the quoted form, the messages of OS errors and of assertions.
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "vorn/rt/assert.hpp"
#include "vorn/rt/failure.hpp"
#include "vorn/rt/print.hpp"
#include "vorn/rt/result.hpp"
#include "vorn/rt/text.hpp"
#include "vorn/test.hpp"
#include "trap.hpp"

namespace rt::text {

using namespace std::string_view_literals;

VORN_TEST(is_valid_utf8_accepts_only_well_formed_sequences) {
  struct Case {
    std::string_view bytes;
    bool valid;
  };
  const Case cases[] = {
      {""sv, true},
      {"plain ascii\n"sv, true},
      {"\0"sv, true},
      {"\xC3\xA9"sv, true},                // U+00E9
      {"\xE2\x82\xAC"sv, true},            // U+20AC
      {"\xF0\x9F\x98\x80"sv, true},        // U+1F600
      {"\xED\x9F\xBF"sv, true},            // U+D7FF, last before the surrogates
      {"\xEE\x80\x80"sv, true},            // U+E000, first after them
      {"\xF4\x8F\xBF\xBF"sv, true},        // U+10FFFF, the last code point
      {"\x80"sv, false},                   // stray continuation byte
      {"\xC3"sv, false},                   // truncated at the end
      {"\xC3("sv, false},                  // bad continuation
      {"\xE2\x82"sv, false},               // truncated three-byte form
      {"\xC0\xAF"sv, false},               // overlong '/'
      {"\xC1\xBF"sv, false},               // overlong
      {"\xE0\x80\xAF"sv, false},           // overlong three-byte form
      {"\xF0\x80\x80\xAF"sv, false},       // overlong four-byte form
      {"\xED\xA0\x80"sv, false},           // U+D800, a surrogate
      {"\xED\xBF\xBF"sv, false},           // U+DFFF
      {"\xF4\x90\x80\x80"sv, false},       // U+110000, beyond the last
      {"\xF5\x80\x80\x80"sv, false},       // lead byte out of range
      {"\xFF"sv, false},
      {"ok \xC3\xA9 then \xFE"sv, false},  // a bad byte after good ones
  };
  for (const Case& c : cases) VORN_ASSERT_EQ(vorn::rt::is_valid_utf8(c.bytes), c.valid);
}

// What one decoding step takes: the code point of each length's first and
// last character, and for ill-formed bytes the maximal subpart, which ends
// at the first byte that cannot continue the sequence.
VORN_TEST(decode_utf8_reads_one_character_or_one_maximal_subpart) {
  struct Case {
    std::string_view bytes;
    std::size_t at;
    char32_t code_point;  // U+FFFD for ill-formed bytes
    std::size_t length;
    bool well_formed;
  };
  const Case cases[] = {
      {"\0"sv, 0, 0x0, 1, true},
      {"x\x7F"sv, 1, 0x7F, 1, true},
      {"\xC2\x80"sv, 0, 0x80, 2, true},
      {"\xDF\xBF"sv, 0, 0x7FF, 2, true},
      {"\xE0\xA0\x80"sv, 0, 0x800, 3, true},
      {"\xED\x9F\xBF"sv, 0, 0xD7FF, 3, true},
      {"\xEE\x80\x80"sv, 0, 0xE000, 3, true},
      {"\xEF\xBF\xBF"sv, 0, 0xFFFF, 3, true},
      {"\xF0\x90\x80\x80"sv, 0, 0x10000, 4, true},
      {"\xF4\x8F\xBF\xBF"sv, 0, 0x10FFFF, 4, true},
      {"\xF0\x9F\x98\x80!"sv, 0, 0x1F600, 4, true},     // stops after the character
      {"\x80"sv, 0, 0xFFFD, 1, false},                    // stray continuation byte
      {"\xC3\xA9\xBF"sv, 2, 0xFFFD, 1, false},
      {"\xC3"sv, 0, 0xFFFD, 1, false},                    // truncated at the end
      {"\xE2\x82"sv, 0, 0xFFFD, 2, false},
      {"\xF0\x9F\x98"sv, 0, 0xFFFD, 3, false},
      {"\xF0\x9F\x98" "A"sv, 0, 0xFFFD, 3, false},       // cut short by a character
      {"\xE2(\xA1"sv, 0, 0xFFFD, 1, false},
      {"\xC0\xAF"sv, 0, 0xFFFD, 1, false},                // overlong: C0, C1 never lead
      {"\xC1\xBF"sv, 0, 0xFFFD, 1, false},
      {"\xE0\x9F\xBF"sv, 0, 0xFFFD, 1, false},           // overlong three-byte form
      {"\xF0\x8F\xBF\xBF"sv, 0, 0xFFFD, 1, false},       // overlong four-byte form
      {"\xED\xA0\x80"sv, 0, 0xFFFD, 1, false},           // U+D800, a surrogate
      {"\xED\xBF\xBF"sv, 0, 0xFFFD, 1, false},           // U+DFFF
      {"\xF4\x90\x80\x80"sv, 0, 0xFFFD, 1, false},       // U+110000
      {"\xF5\x80\x80\x80"sv, 0, 0xFFFD, 1, false},       // lead byte out of range
      {"\xFF"sv, 0, 0xFFFD, 1, false},
  };
  for (const Case& c : cases) {
    const vorn::rt::Utf8Step step = vorn::rt::decode_utf8(c.bytes, c.at);
    VORN_ASSERT_EQ(static_cast<std::uint32_t>(step.code_point),
                   static_cast<std::uint32_t>(c.code_point));
    VORN_ASSERT_EQ(step.length, c.length);
    VORN_ASSERT_EQ(step.well_formed, c.well_formed);
  }
}

// Each length's first and last code point, which decoding gives back.
VORN_TEST(append_utf8_writes_each_length_and_decodes_back) {
  for (const char32_t c : {U'\0', U'\x7F', U'\x80', U'\x7FF', U'\x800', U'\xFFFF',
                           U'\x10000', U'\x10FFFF'}) {
    std::string bytes;
    vorn::rt::append_utf8(bytes, c);
    const vorn::rt::Utf8Step step = vorn::rt::decode_utf8(bytes, 0);
    VORN_ASSERT(step.well_formed);
    VORN_ASSERT_EQ(step.length, bytes.size());
    VORN_ASSERT_EQ(static_cast<std::uint32_t>(step.code_point), static_cast<std::uint32_t>(c));
  }
  std::string text;
  vorn::rt::append_utf8(text, U'\xE9');
  vorn::rt::append_utf8(text, U'\x1F600');
  VORN_ASSERT_EQ(text, "\xC3\xA9\xF0\x9F\x98\x80"sv);
}

VORN_TEST(find_ill_formed_utf8_reports_position_and_length) {
  const std::string_view bytes = "AB\xE2\x82" "C\xF0\x9F\x98\x80\xFF"sv;
  using Found = std::pair<std::size_t, std::size_t>;
  const auto found = [&](std::size_t from) {
    const vorn::rt::IllFormedSubpart s = vorn::rt::find_ill_formed_utf8(bytes, from);
    return Found{s.position, s.length};
  };
  VORN_ASSERT_EQ(found(0), Found(2, 2));
  VORN_ASSERT_EQ(found(4), Found(9, 1));
  VORN_ASSERT_EQ(found(10), Found(10, 0));
}

VORN_TEST(trim_white_space_removes_unicode_white_space_at_both_ends) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {""sv, ""sv},
      {" \t\n\v\f\r "sv, ""sv},
      {" a b "sv, "a b"sv},
      // U+0085, U+00A0, U+1680, U+2000, U+200A, U+2028, U+2029, U+202F,
      // U+205F, U+3000 on the left; U+3000 and U+2009 on the right.
      {"\xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9"
       "\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80x\xE3\x80\x80\xE2\x80\x89"sv,
       "x"sv},
      // Not white space: U+200B (zero width space), U+FEFF, U+180E.
      {"\xE2\x80\x8Bx\xEF\xBB\xBF"sv, "\xE2\x80\x8Bx\xEF\xBB\xBF"sv},
      {"\xE1\xA0\x8E"sv, "\xE1\xA0\x8E"sv},
      // Ill-formed bytes are never white space, not even the byte values
      // or overlong forms of white space characters.
      {"\x85 x \xA0"sv, "\x85 x \xA0"sv},
      {"\xC0\xA0x\xC0\xA0"sv, "\xC0\xA0x\xC0\xA0"sv},
      {" \xE2\x80 "sv, "\xE2\x80"sv},
  };
  for (const Case& c : cases)
    VORN_ASSERT_EQ(std::string(vorn::rt::trim_white_space(c.text)), std::string(c.trimmed));
}

VORN_TEST(quoted_escapes_specials_and_non_printable_characters) {
  struct Case {
    std::string_view text;
    std::string_view quoted;
  };
  const Case cases[] = {
      {""sv, R"("")"sv},
      {"assertion failed"sv, R"("assertion failed")"sv},
      {"a\"b\\c"sv, R"("a\"b\\c")"sv},
      {"it's"sv, R"("it's")"sv},
      {"\t\r\n\0"sv, R"("\t\r\n\0")"sv},
      {"\x01\x1b\x7f"sv, R"("\u{1}\u{1b}\u{7f}")"sv},
      {"\xC2\x80\xC2\x9F"sv, R"("\u{80}\u{9f}")"sv},                      // C1 controls
      {"\xC2\xA0|\xC2\xAD"sv, R"("\u{a0}|\u{ad}")"sv},                    // no-break space, soft hyphen
      {"\xE2\x80\x8B\xE2\x80\xA8\xEF\xBB\xBF"sv, R"("\u{200b}\u{2028}\u{feff}")"sv},
      {"\xEF\xBF\xBE"sv, R"("\u{fffe}")"sv},                              // a noncharacter
      {"\xEE\x80\x80"sv, R"("\u{e000}")"sv},                              // private use
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"sv, "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""sv},
      {"\xCD\x81"sv, "\"\xCD\x81\""sv},                                   // a combining mark stays
      {"bad \xFF byte"sv, R"("bad \x{ff} byte")"sv},
      {"\xC3"sv, R"("\x{c3}")"sv},
      {"\xED\xA0\x80"sv, R"("\x{ed}\x{a0}\x{80}")"sv},                    // a surrogate is ill-formed
  };
  for (const Case& c : cases) VORN_ASSERT_EQ(vorn::rt::quoted(c.text), std::string(c.quoted));
}

VORN_TEST(os_error_names_description_number_and_symbol) {
  const vorn::rt::Error e = vorn::rt::os_error(EPIPE);
  VORN_ASSERT_EQ(e.message, std::string("Broken pipe (os error 32, EPIPE)"));
  VORN_ASSERT_EQ(e.os_code, EPIPE);
  VORN_ASSERT_EQ(vorn::rt::os_error(EAGAIN).message,
                 std::string("Resource temporarily unavailable (os error 11, EAGAIN)"));
  VORN_ASSERT_EQ(vorn::rt::os_error(ENOENT).message,
                 std::string("No such file or directory (os error 2, ENOENT)"));
  VORN_ASSERT_EQ(std::string(vorn::rt::errno_name(100000)), std::string("E?"));
}

VORN_TEST(assertion_message_shows_both_values) {
  auto buffer = std::make_shared<vorn::rt::CaptureBuffer>();
  vorn::rt::CaptureTarget previous = vorn::rt::set_capture_target(buffer);
  const auto caught = [](auto f) {
    return unit_support::with_own_record([&] { return vorn::rt::catch_failure(f, {}); });
  };
  const auto eq = caught([] { VORN_ASSERT_EQ(28u, 27u); });
  const auto text = caught([] { VORN_ASSERT_EQ(std::string("a\nb"), std::string_view("a\"b")); });
  const auto ne = caught([] { VORN_ASSERT_NE(-1, -1); });
  const auto flag = caught([] { VORN_ASSERT_EQ(true, false); });
  const auto cond = caught([] { VORN_ASSERT(1 + 1 == 3); });
  vorn::rt::set_capture_target(std::move(previous));

  VORN_ASSERT_EQ(eq->text, std::string("assertion `left == right` failed\n  left: 28\n right: 27"));
  VORN_ASSERT_EQ(text->text,
                 std::string("assertion `left == right` failed\n  left: \"a\\nb\"\n right: \"a\\\"b\""));
  VORN_ASSERT_EQ(ne->text, std::string("assertion `left != right` failed\n  left: -1\n right: -1"));
  VORN_ASSERT_EQ(flag->text, std::string("assertion `left == right` failed\n  left: true\n right: false"));
  VORN_ASSERT_EQ(cond->text, std::string("assertion failed: 1 + 1 == 3\n  left: 2\n right: 3"));
  // Each was reported where it was raised.
  VORN_ASSERT(buffer->contents().find("\nassertion `left == right` failed\n  left: 28\n right: 27\n") !=
              std::string::npos);
}

}  // namespace rt::text
