// Assertions and checks about where one text lies in another.
//
//   VORN_ASSERT_CONTAINS(text, part)       `part` occurs somewhere in `text`
//   VORN_ASSERT_STARTS_WITH(text, prefix)  `text` begins with `prefix`
//   VORN_ASSERT_ENDS_WITH(text, suffix)    `text` ends with `suffix`
//   VORN_CHECK_CONTAINS, VORN_CHECK_STARTS_WITH, VORN_CHECK_ENDS_WITH: the
//   non-fatal forms (check.hpp)
//   (each also with "format", args... after its operands)
//
// Both operands are texts as the comparisons take them (assert.hpp): a
// `const char*`, a char array (up to its first NUL), a std::string, a
// std::string_view or a type shaped like them (all of a std::string, NULs
// included). Bytes are compared exactly: no case folding, no locale. The
// empty text is part of every text; a null `const char*` is no text, so it
// contains nothing and is part of nothing. Each operand is evaluated exactly
// once. When the relation does not hold, the failure is reported at the
// macro's first character in the comparisons' form, with the relation in
// place of the operator:
//   "assertion `left contains right` failed\n  left: \"apple pie\"\n right: \"cherry\""
//   "check `left starts with right` failed: row 3\n  left: ...\n right: ..."
// the values shown as repr.hpp shows them.
#pragma once

#include "vorn/rt/assert.hpp"
#include "vorn/rt/check.hpp"
#include "vorn/rt/macro_location.hpp"
#include "vorn/rt/text_buffer.hpp"

namespace vorn::detail {

enum class TextRelation { contains, starts_with, ends_with };

// Whether `part` lies in `text` as `rel` asks.
bool text_relation_holds(TextRelation rel, TextView text, TextView part);

// Fails with the relation's message, raised for an assertion, recorded for
// a check.
void fail_text_relation(bool fatal, TextRelation rel, rt::TextRef left, rt::TextRef right,
                        rt::TextRef message, vorn::detail::SourceSite where);

// The macros' form, with the location first (see macro_location.hpp).
// `message(buffer)` writes the message; it is called only on failure.
template <TextRelation rel, bool Fatal, class T, class P, class... Message>
void check_text(vorn::detail::SourceSite where, const T& text, const P& part, const Message&... message) {
  static_assert(TextOperand<T> && TextOperand<P>,
                "VORN_ASSERT_CONTAINS, _STARTS_WITH and _ENDS_WITH and their checks expect two texts");
  if constexpr (TextOperand<T> && TextOperand<P>) {
    if (!text_relation_holds(rel, text_view(text), text_view(part))) [[unlikely]] {
      rt::TextBuffer left;
      rt::TextBuffer right;
      rt::TextBuffer note;
      rt::repr_into(left, text);
      rt::repr_into(right, part);
      write_message(note, message...);
      fail_text_relation(Fatal, rel, left.view(), right.view(), note.view(), where);
    }
  }
}

}  // namespace vorn::detail

// Object-like, so that the location is the macro's start with either
// compiler (see macro_location.hpp); the tails are the comparisons'.
#define VORN_DETAIL_TEXT_OP(fatal, rel) \
  ::vorn::detail::check_text<::vorn::detail::TextRelation::rel, fatal>(VORN_DETAIL_HERE, VORN_DETAIL_OPERANDS

#define VORN_ASSERT_CONTAINS VORN_DETAIL_TEXT_OP(true, contains)
#define VORN_ASSERT_STARTS_WITH VORN_DETAIL_TEXT_OP(true, starts_with)
#define VORN_ASSERT_ENDS_WITH VORN_DETAIL_TEXT_OP(true, ends_with)
#define VORN_CHECK_CONTAINS VORN_DETAIL_TEXT_OP(false, contains)
#define VORN_CHECK_STARTS_WITH VORN_DETAIL_TEXT_OP(false, starts_with)
#define VORN_CHECK_ENDS_WITH VORN_DETAIL_TEXT_OP(false, ends_with)
