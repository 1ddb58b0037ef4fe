// Matchers, and the assertions that take them:
//
//   #include <vorn/test.hpp>
//   #include <vorn/matchers.hpp>
//
//   VORN_TEST(parses_three) {
//     VORN_ASSERT_THAT(parse("1,5,3"), vorn::elements_are(1, vorn::gt(4), 3));
//   }
//
// See rt/assert_that.hpp for VORN_ASSERT_THAT and VORN_CHECK_THAT,
// rt/matcher.hpp for what a matcher is (to write one's own) and the
// comparisons, and for the others rt/logic_matchers.hpp (all_of, any_of,
// not_), rt/number_matchers.hpp (near, near_relative, float_eq, is_nan),
// rt/text_matchers.hpp (contains_text, starts_with, ends_with, matches_regex,
// contains_regex), rt/container_matchers.hpp (is_empty, size_is,
// elements_are, unordered_elements_are, contains, each) and
// rt/member_matchers.hpp (pointee, has_value, field, property, pair). Kept apart from <vorn/test.hpp>, so that a test file that
// uses no matcher does not pay for parsing them.
//
// This header is public surface as <vorn/test.hpp> is: the macros and the
// `vorn::` names the headers above document.
#pragma once

#include "vorn/test.hpp"

#if __cplusplus >= 202002L
#include "vorn/rt/assert_that.hpp"
#include "vorn/rt/container_matchers.hpp"
#include "vorn/rt/logic_matchers.hpp"
#include "vorn/rt/matcher.hpp"
#include "vorn/rt/member_matchers.hpp"
#include "vorn/rt/number_matchers.hpp"
#include "vorn/rt/text_matchers.hpp"
#endif
