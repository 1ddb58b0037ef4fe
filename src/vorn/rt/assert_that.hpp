// Assertions and checks that a value matches a matcher (matcher.hpp).
//
//   VORN_ASSERT_THAT(value, matcher)   VORN_ASSERT_THAT(value, matcher, "format", args...)
//   VORN_CHECK_THAT(value, matcher)    the non-fatal form (check.hpp)
//
// A plain value in place of the matcher is `vorn::eq(value)`. The value is
// evaluated once and the matcher asked once whether it matches. When it does
// not, the failure is reported at the macro's first character with the
// value and the matcher as written, then the value as failure reports show
// values (repr.hpp), what the matcher expects and, when the matcher
// explains its verdict, why the value is no match:
//   "assertion failed: v matches elements_are(1, gt(4))\n
//       value: [1, 2, 3]\n
//    expected: has 2 elements where element #0 is equal to 1 and element #1 is greater than 4\n
//         but: it has 3 elements"
// A message follows the first line after ": ", formatted only on failure;
// a check says "check" where the assertion says "assertion". When a part of
// the report cannot be written (a printer or a matcher's description
// throws), the first line is reported alone and the failure still counts.
#pragma once

#include <string>

#include "vorn/rt/assert.hpp"
#include "vorn/rt/macro_location.hpp"
#include "vorn/rt/matcher.hpp"
#include "vorn/rt/text_buffer.hpp"
#include "vorn/rt/text_ref.hpp"

namespace vorn::detail {

// The lines after the first of a failed match: the value, the description
// and the explanation (empty for none).
struct MatchReport {
  std::string value;
  std::string expected;
  std::string why;
};

using WriteMatchReport = void (*)(const void* context, MatchReport& report);

// Writes the report through `write` (what it cannot write is left out),
// then raises it for an assertion or records it for a check.
void fail_match(bool fatal, const char* value_text, const char* matcher_text, WriteMatchReport write,
                const void* context, rt::TextRef message, vorn::detail::SourceSite where);

template <class V, class M>
struct MatchSubject {
  const V& value;
  const M& matcher;

  static void write(const void* context, MatchReport& report) {
    const auto& self = *static_cast<const MatchSubject*>(context);
    show_value(report.value, self.value);
    self.matcher.describe(report.expected);
    vorn::explain(self.matcher, self.value, report.why);
  }
};

// The macros' form, with the location first (see macro_location.hpp).
template <bool Fatal, class V, class M, class... Message>
void assert_that(vorn::detail::SourceSite where, const char* value_text, const char* matcher_text,
                 const V& value, const M& matcher, const Message&... message) {
  static_assert(is_matcher<M>, "VORN_ASSERT_THAT and VORN_CHECK_THAT: the second operand is no matcher");
  static_assert(matcher_for<M, V>,
                "VORN_ASSERT_THAT and VORN_CHECK_THAT: the matcher does not take values of this type");
  if constexpr (matcher_for<M, V>) {
    if (!static_cast<bool>(matcher.matches(value))) [[unlikely]] {
      rt::TextBuffer text;
      write_message(text, message...);
      const MatchSubject<V, M> subject{value, matcher};
      fail_match(Fatal, value_text, matcher_text, &MatchSubject<V, M>::write, &subject, text.view(), where);
    }
  }
}

}  // namespace vorn::detail

// Object-like, so that the location is the macro's start with either
// compiler (see macro_location.hpp).
#define VORN_ASSERT_THAT ::vorn::detail::assert_that<true>(VORN_DETAIL_HERE, VORN_DETAIL_THAT_OPERANDS
#define VORN_CHECK_THAT ::vorn::detail::assert_that<false>(VORN_DETAIL_HERE, VORN_DETAIL_THAT_OPERANDS
#define VORN_DETAIL_THAT_OPERANDS(value, matcher, ...) \
  #value, #matcher, (value), ::vorn::as_matcher(matcher) VORN_DETAIL_MESSAGE(__VA_ARGS__))
