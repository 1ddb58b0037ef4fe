// Assertions and checks about where one text lies in another.
#include "vorn/rt/text_match.hpp"

#include <string_view>

namespace vorn::detail {

// Decides by exact byte comparison whether one text lies in another, and turns a relation that did
// not hold into a raised or recorded failure.
bool text_relation_holds(TextRelation rel, TextView text, TextView part) {
  // Without this test an empty part would count as found in a null text.
  if (text.null || part.null) return false;
  const std::string_view t(text.text.data, text.text.size);
  const std::string_view p(part.text.data, part.text.size);
  switch (rel) {
    case TextRelation::contains: return t.find(p) != std::string_view::npos;
    case TextRelation::starts_with: return t.starts_with(p);
    case TextRelation::ends_with: return t.ends_with(p);
  }
  return false;
}

void fail_text_relation(bool fatal, TextRelation rel, rt::TextRef left, rt::TextRef right,
                        rt::TextRef message, vorn::detail::SourceSite where) {
  const char* word = rel == TextRelation::contains      ? "contains"
                     : rel == TextRelation::starts_with ? "starts with"
                                                        : "ends with";
  // An assertion leaves here by raising, so the line below is reached for checks only.
  if (fatal) rt::fail_assert_op(word, left, right, message, where);
  fail_check_relation(word, left, right, message, where);
}

}  // namespace vorn::detail
