// How assertion messages show values: one table of value -> text per family
// of types, and the round trip of the floating-point forms.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/rt/repr.hpp"
#include "vorn/test.hpp"
#include "text_cases.hpp"

namespace rt::repr {
namespace {

using vorn::rt::debug_repr_of;

using unit_support::check_text_cases;

// Without an operator<<, an enumerator is shown as its underlying number, so two is 2.
enum class Plain { zero, one, two };
// The underlying type is a signed char on common platforms; streaming it unconverted would write a
// character instead of -3.
enum class Small : std::int8_t { minus = -3 };
// Even with char underneath, an enumerator counts as a number: 97, not 'a'.
enum class Letter : char { a = 'a' };
enum class Shown { on };
std::ostream& operator<<(std::ostream& os, Shown) { return os << "Shown::on"; }

struct Streamed {
  int v;
};
std::ostream& operator<<(std::ostream& os, const Streamed& s) { return os << "<" << s.v << ">"; }

// Streamed, though its address cannot be taken with `&`.
struct Handle {
  int id;
  // Any code that wrote &value on a Handle would fail to compile, so the rows using it also prove
  // that rendering and formatting take no address that way.
  void operator&() const = delete;
};
std::ostream& operator<<(std::ostream& os, const Handle& h) { return os << "Handle#" << h.id; }
enum class Flag { up };
std::ostream& operator<<(std::ostream& os, Flag) { return os << "Flag::up"; }
// An enumeration cannot have member operators, so the deleted address-of has to be a free
// function. It covers the same rule for enums as Handle does for classes.
[[maybe_unused]] void operator&(Flag) = delete;

// Its member comes before its operator<<.
struct Both {
  std::string debug_repr() const { return "member"; }
};
// Writes a different word from the member, so the row for Both reveals which of the two was
// chosen.
[[maybe_unused]] std::ostream& operator<<(std::ostream& os, const Both&) { return os << "stream"; }

}  // namespace

VORN_TEST(integers_bools_and_characters) {
  // The limits are the risky rows: the magnitude of the smallest int64 does not fit in an int64,
  // so plain negation would overflow. The 128-bit extremes are computed because no literal can
  // hold them: all ones shifted right by one is 2^127 - 1, and its negation minus 1 is the
  // minimum.
  check_text_cases({
      {debug_repr_of(true), "true"},
      {debug_repr_of(false), "false"},
      {debug_repr_of(0), "0"},
      {debug_repr_of(-42), "-42"},
      {debug_repr_of(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {debug_repr_of(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {debug_repr_of(short{-7}), "-7"},
      {debug_repr_of(static_cast<unsigned short>(65535)), "65535"},
      // Bytes are numbers; `char` is a character.
      {debug_repr_of(static_cast<signed char>(-128)), "-128"},
      {debug_repr_of(static_cast<unsigned char>(255)), "255"},
      {debug_repr_of(std::uint8_t{65}), "65"},
      {debug_repr_of('a'), "'a'"},
      {debug_repr_of(' '), "' '"},
      {debug_repr_of('\''), "'\\''"},
      {debug_repr_of('"'), "'\"'"},
      {debug_repr_of('\\'), "'\\\\'"},
      {debug_repr_of('\n'), "'\\n'"},
      {debug_repr_of('\t'), "'\\t'"},
      {debug_repr_of('\0'), "'\\0'"},
      {debug_repr_of('\x7f'), "'\\u{7f}'"},
      {debug_repr_of('\xff'), "'\\x{ff}'"},  // half of a UTF-8 sequence
      // Wider character types are code values.
      {debug_repr_of(u8'x'), "120"},
      {debug_repr_of(u'\u00e9'), "233"},
      {debug_repr_of(U'\U0001F600'), "128512"},
      {debug_repr_of(L'x'), "120"},
      // The 128-bit integers of GCC and Clang, to their limits.
      {debug_repr_of(static_cast<vorn::rt::Int128>(-12)), "-12"},
      {debug_repr_of(static_cast<vorn::rt::Int128>(std::numeric_limits<std::uint64_t>::max()) * 10),
       "184467440737095516150"},
      {debug_repr_of(static_cast<vorn::rt::Int128>(~vorn::rt::UInt128{0} >> 1)),
       "170141183460469231731687303715884105727"},
      {debug_repr_of(-static_cast<vorn::rt::Int128>(~vorn::rt::UInt128{0} >> 1) - 1),
       "-170141183460469231731687303715884105728"},
      {debug_repr_of(~vorn::rt::UInt128{0}), "340282366920938463463374607431768211455"},
      {debug_repr_of(vorn::rt::UInt128{0}), "0"},
  });
}

VORN_TEST(floating_point_shortest_forms) {
  // Shortest means the fewest digits that still identify the value within its own type. The float
  // 0.1f therefore gives 0.1, where widening it to double first would expose 0.10000000149011612.
  // The sign is kept for zero and for NaN.
  check_text_cases({
      {debug_repr_of(0.1), "0.1"},
      {debug_repr_of(0.1f), "0.1"},  // the float's own shortest form
      {debug_repr_of(0.1 + 0.2), "0.30000000000000004"},
      {debug_repr_of(1.0), "1"},
      {debug_repr_of(-2.5), "-2.5"},
      {debug_repr_of(123456789.0), "123456789"},
      {debug_repr_of(1e16), "1e+16"},
      {debug_repr_of(1e-7), "1e-07"},
      {debug_repr_of(-0.0), "-0"},
      {debug_repr_of(std::numeric_limits<double>::infinity()), "inf"},
      {debug_repr_of(-std::numeric_limits<float>::infinity()), "-inf"},
      {debug_repr_of(std::numeric_limits<double>::quiet_NaN()), "nan"},
      {debug_repr_of(-std::numeric_limits<double>::quiet_NaN()), "-nan"},
      {debug_repr_of(std::numeric_limits<double>::signaling_NaN()), "nan"},
      {debug_repr_of(-std::numeric_limits<float>::signaling_NaN()), "-nan"},
      {debug_repr_of(std::numeric_limits<float>::max()), "3.4028235e+38"},
      {debug_repr_of(std::numeric_limits<double>::max()), "1.7976931348623157e+308"},
      {debug_repr_of(std::numeric_limits<double>::denorm_min()), "5e-324"},
      {debug_repr_of(0.1L), "0.1"},
  });
}

VORN_TEST(floating_point_forms_read_back_to_the_same_value) {
  // Values where rounding is delicate: 5e-324 is the smallest subnormal, 2.2250738585072014e-308
  // the smallest normal double, and 9007199254740993 is 2^53 + 1, which is already stored as
  // 9007199254740992.
  const double doubles[] = {0.1, 1.0 / 3, 2.0 / 3, 1e23, 5e-324, 2.2250738585072014e-308,
                            9007199254740993.0, 123.456, -1e-300, 4.35};
  for (double d : doubles) {
    const std::string text = debug_repr_of(d);
    // Exact equality is intended, since one lost digit would give a neighbouring double. The text
    // is passed along as the message, so a failure names the form that did not read back.
    VORN_ASSERT_EQ(std::strtod(text.c_str(), nullptr), d, "{}", text);
  }
  // 16777217 is 2^24 + 1 and is stored as 16777216; 1e-45f rounds to the smallest subnormal float.
  const float floats[] = {0.1f, 1.0f / 3, 16777217.0f, 1e-45f, 3.14159f, 1e-6f};
  for (float f : floats) {
    const std::string text = debug_repr_of(f);
    // Must be strtof: strtod would read 0.1 as the nearest double, which differs from 0.1f once
    // the float is widened for comparison.
    VORN_ASSERT_EQ(std::strtof(text.c_str(), nullptr), f, "{}", text);
  }
}

VORN_TEST(texts_pointers_and_null) {
  // A typed null, so the form for C strings has to handle it; the literal nullptr has a type of
  // its own and a row of its own.
  const char* null_text = nullptr;
  const int* null_int = nullptr;
  // No terminator, so the length can only come from the array's extent.
  const char unterminated[3] = {'a', 'b', 'c'};
  // Five characters and the terminator fill the six places. An array ends at its first NUL and
  // shows "ab", whereas the std::string built with an explicit length of 3 keeps its NUL and shows
  // it as \0.
  const char inner_nul[6] = "ab\0cd";
  char writable[] = "mutable";
  check_text_cases({
      {debug_repr_of(std::string("plain")), "\"plain\""},
      {debug_repr_of(std::string_view("tab\there \"q\" back\\slash")),
       "\"tab\\there \\\"q\\\" back\\\\slash\""},
      {debug_repr_of("it's"), "\"it's\""},
      {debug_repr_of(std::string("a\0b", 3)), "\"a\\0b\""},
      {debug_repr_of("caf\u00e9 \x01"), "\"caf\u00e9 \\u{1}\""},
      {debug_repr_of(null_text), "nullptr"},
      {debug_repr_of(static_cast<const char*>(writable)), "\"mutable\""},
      {debug_repr_of(writable), "\"mutable\""},
      {debug_repr_of(unterminated), "\"abc\""},  // never read past the end
      {debug_repr_of(inner_nul), "\"ab\""},
      {debug_repr_of(nullptr), "nullptr"},
      {debug_repr_of(null_int), "nullptr"},
      // Volatile chars may change while read: an address, not a text.
      {debug_repr_of(static_cast<const volatile char*>(nullptr)), "nullptr"},
  });
  const volatile char* shared = writable;
  // The expected text is the address of the same array through a void pointer, which proves the
  // characters were not shown.
  VORN_ASSERT_EQ(debug_repr_of(shared), debug_repr_of(static_cast<const void*>(writable)));
  const int value = 3;
  const std::string address = debug_repr_of(&value);
  VORN_ASSERT_EQ(address.substr(0, 2), "0x");
  // Skips the two characters of the 0x prefix and reads the rest as hexadecimal, so the digits
  // must be the real address and not merely look like one.
  VORN_ASSERT_EQ(std::strtoull(address.c_str() + 2, nullptr, 16),
                 reinterpret_cast<std::uintptr_t>(&value));
}

// Texts of wider code units: their characters, quoted, after the prefix of
// their literals, never a list of numbers.
VORN_TEST(wide_texts) {
  using namespace std::string_literals;
  using namespace std::string_view_literals;
  check_text_cases({
      {debug_repr_of(L"tab\there \"\u00e9\""s), "L\"tab\\there \\\"\u00e9\\\"\""},
      {debug_repr_of(u8"caf\u00e9\n"s), "u8\"caf\u00e9\\n\""},
      {debug_repr_of(std::u8string()), "u8\"\""},
      {debug_repr_of(std::u8string(1, char8_t{0xff})), "u8\"\\x{ff}\""},  // no UTF-8
      {debug_repr_of(u"x\U0001F600"s), "u\"x\U0001F600\""},  // a surrogate pair
      {debug_repr_of(std::u16string{char16_t{0xD800}, u'y'}), "u\"\\u{d800}y\""},
      {debug_repr_of(std::u16string(1, char16_t{0xDC00})), "u\"\\u{dc00}\""},
      {debug_repr_of(U"\u200b"sv), "U\"\\u{200b}\""},  // not printable
      {debug_repr_of(std::u32string(1, char32_t{0x110000})), "U\"\\u{110000}\""},
      {debug_repr_of(std::wstring(L"a\0b", 3)), "L\"a\\0b\""},
      {debug_repr_of(std::vector<std::u16string>{u"v"}), "[u\"v\"]"},
  });
}

VORN_TEST(enumerations_types_pairs_and_ranges) {
  // The empty inner vector checks that nothing is printed between its brackets and that the
  // separators around it stay.
  const std::vector<std::vector<int>> nested{{1}, {}, {2, 3}};
  const std::map<std::string, int> counts{{"a", 1}, {"b", 2}};
  const int numbers[] = {4, 5};
  // The vectors of Streamed and Handle show that elements use the same operator<< as a value on
  // its own. The map is told apart from other ranges and gets braces and colons.
  check_text_cases({
      {debug_repr_of(Plain::two), "2"},
      {debug_repr_of(Small::minus), "-3"},
      {debug_repr_of(Letter::a), "97"},
      {debug_repr_of(Shown::on), "Shown::on"},
      {debug_repr_of(Streamed{7}), "<7>"},
      {debug_repr_of(Both{}), "member"},
      {debug_repr_of(std::pair<int, std::string>(1, "x")), "(1, \"x\")"},
      {debug_repr_of(std::vector<int>{}), "[]"},
      {debug_repr_of(std::vector<std::string>{"a", "b\n"}), "[\"a\", \"b\\n\"]"},
      {debug_repr_of(std::vector<bool>{true, false}), "[true, false]"},
      {debug_repr_of(nested), "[[1], [], [2, 3]]"},
      {debug_repr_of(counts), "{\"a\": 1, \"b\": 2}"},
      {debug_repr_of(numbers), "[4, 5]"},
      {debug_repr_of(std::vector<Streamed>{{1}, {2}}), "[<1>, <2>]"},
      {debug_repr_of(Handle{4}), "Handle#4"},
      {debug_repr_of(std::vector<Handle>{{5}}), "[Handle#5]"},
      {vorn::format("{} {}", Handle{6}, Flag::up), "Handle#6 Flag::up"},
      {debug_repr_of(Flag::up), "Flag::up"},
  });
}

}  // namespace rt::repr
