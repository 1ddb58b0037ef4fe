// Matchers of texts (matcher.hpp):
//
//   contains_text(part)     `part` occurs in the value: "contains "pie""
//   starts_with(prefix)     the value begins with `prefix`
//   ends_with(suffix)       the value ends with `suffix`
//   matches_regex(pattern)  the whole value matches the POSIX extended
//                           regular expression `pattern`
//   contains_regex(pattern) some part of the value matches it
//
// The value and the texts given are texts as VORN_ASSERT_CONTAINS takes
// them (text_match.hpp): bytes compared exactly, a null `const char*` no
// text at all (it matches none of these). A regular expression sees the
// value up to its first NUL. One that does not compile is the test's error,
// not a verdict: asked about a value, it fails the running test (a check's
// failure, at the matcher's making, saying why) and matches nothing, so that
// not_(matches_regex("a((")) fails as matches_regex("a((") does.
#pragma once

#include <string>

#include "vorn/rt/matcher.hpp"
#include "vorn/rt/text_match.hpp"

namespace vorn::detail {

template <TextRelation rel>
class TextMatcher {
 public:
  explicit TextMatcher(std::string part) : part_(std::move(part)) {}

  template <TextOperand V>
  bool matches(const V& value) const {
    return text_relation_holds(rel, text_view(value), text_view(part_));
  }
  void describe(std::string& out) const {
    out += rel == TextRelation::contains ? "contains " : (rel == TextRelation::starts_with ? "starts with " : "ends with ");
    show_value(out, part_);
  }
  void describe_negation(std::string& out) const {
    out += rel == TextRelation::contains ? "does not contain "
                                         : (rel == TextRelation::starts_with ? "does not start with " : "does not end with ");
    show_value(out, part_);
  }

 private:
  std::string part_;
};

// Whether `text` (up to its first NUL) matches `pattern` whole or in part;
// an empty `error` when the pattern compiles, else why not.
bool regex_matches(const std::string& pattern, TextView text, bool whole);
std::string regex_error(const std::string& pattern);

// Fails the running test as a check does: `pattern` does not compile, for
// the reason `error`, in the matcher made at `where`.
void fail_bad_regex(const std::string& pattern, const std::string& error, vorn::detail::SourceSite where);

class RegexMatcher {
 public:
  RegexMatcher(std::string pattern, bool whole, vorn::detail::SourceSite where)
      : pattern_(std::move(pattern)), whole_(whole), error_(regex_error(pattern_)), where_(where) {}

  template <TextOperand V>
  bool matches(const V& value) const {
    if (!error_.empty()) [[unlikely]] {
      fail_bad_regex(pattern_, error_, where_);
      return false;
    }
    return regex_matches(pattern_, text_view(value), whole_);
  }
  void describe(std::string& out) const {
    out += whole_ ? "matches the regular expression " : "contains a match of the regular expression ";
    show_value(out, pattern_);
    if (!error_.empty()) out += " (which does not compile: " + error_ + ")";
  }
  void describe_negation(std::string& out) const {
    out += whole_ ? "does not match the regular expression " : "contains no match of the regular expression ";
    show_value(out, pattern_);
  }

 private:
  std::string pattern_;
  bool whole_;
  std::string error_;
  vorn::detail::SourceSite where_;
};

template <class T>
std::string text_of(const T& text) {
  static_assert(TextOperand<T>, "the text matchers take texts");
  const TextView v = text_view(text);
  return std::string(v.text.data, v.text.size);
}

}  // namespace vorn::detail

namespace vorn {

template <class T>
detail::TextMatcher<detail::TextRelation::contains> contains_text(const T& part) {
  return detail::TextMatcher<detail::TextRelation::contains>(detail::text_of(part));
}
template <class T>
detail::TextMatcher<detail::TextRelation::starts_with> starts_with(const T& prefix) {
  return detail::TextMatcher<detail::TextRelation::starts_with>(detail::text_of(prefix));
}
template <class T>
detail::TextMatcher<detail::TextRelation::ends_with> ends_with(const T& suffix) {
  return detail::TextMatcher<detail::TextRelation::ends_with>(detail::text_of(suffix));
}
template <class T>
detail::RegexMatcher matches_regex(const T& pattern,
                                   vorn::detail::SourceSite where = vorn::detail::SourceSite::current()) {
  return detail::RegexMatcher(detail::text_of(pattern), true, where);
}
template <class T>
detail::RegexMatcher contains_regex(const T& pattern,
                                    vorn::detail::SourceSite where = vorn::detail::SourceSite::current()) {
  return detail::RegexMatcher(detail::text_of(pattern), false, where);
}

}  // namespace vorn
