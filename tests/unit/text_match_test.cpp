// Where one text lies in another: the bytes compared, the empty text, a
// null pointer on either side.
#include <string_view>

#include "vorn/rt/text_match.hpp"
#include "vorn/test.hpp"

namespace rt::text_match {

using namespace std::string_view_literals;
using vorn::detail::TextRelation;
using vorn::detail::TextView;

namespace {
// The size is passed along with the pointer, so a zero byte inside the text counts as content and
// does not end it.
TextView of(std::string_view text) { return {false, vorn::rt::TextRef(text.data(), text.size())}; }
// Null is told apart by the flag and not by length: an empty text contains the empty text, while a
// null one contains nothing, not even another null.
constexpr TextView kNull{true, {}};
}  // namespace

VORN_TEST(relations_compare_bytes_exactly) {
  struct Case {
    TextView text;
    TextView part;
    bool contains, starts, ends;
  };
  // Rows with an inner zero byte catch comparisons that stop there: "a\0b" and "a\0c" would then
  // both read as "a" and match.
  const Case cases[] = {
      {of(""), of(""), true, true, true},
      {of("pie"), of(""), true, true, true},
      {of(""), of("p"), false, false, false},
      {of("pie"), of("pie"), true, true, true},
      {of("pie"), of("apple pie"), false, false, false},  // longer than the text
      {of("apple pie"), of("le p"), true, false, false},
      {of("apple pie"), of("apple"), true, true, false},
      {of("apple pie"), of("pie"), true, false, true},
      {of("Apple"), of("apple"), false, false, false},  // no case folding
      {of("a\0b"sv), of("\0"sv), true, false, false},
      {of("a\0b"sv), of("\0b"sv), true, false, true},
      {of("a\0b"sv), of("a\0c"sv), false, false, false},
      {of("\xC3\xA9t\xC3\xA9"), of("\xA9"), true, false, true},  // bytes, not characters
      {kNull, of(""), false, false, false},
      {of("pie"), kNull, false, false, false},
      {kNull, kNull, false, false, false},
  };
  // The index is the only thing that names a failing row, counted from zero: case 4 is the part
  // longer than its text.
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& c = cases[i];
    VORN_CHECK_EQ(text_relation_holds(TextRelation::contains, c.text, c.part), c.contains, "case {}", i);
    VORN_CHECK_EQ(text_relation_holds(TextRelation::starts_with, c.text, c.part), c.starts, "case {}", i);
    VORN_CHECK_EQ(text_relation_holds(TextRelation::ends_with, c.text, c.part), c.ends, "case {}", i);
  }
}

}  // namespace rt::text_match
