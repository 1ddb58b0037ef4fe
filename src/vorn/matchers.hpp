// Matchers, and the assertions that take them:
//
//   #include <vorn/test.hpp>
//   #include <vorn/matchers.hpp>
//
//   VORN_TEST(parses_three) {
//     VORN_ASSERT_THAT(parse("1,5,3"), vorn::elements_are(1, vorn::gt(4), 3));
//   }
//
// See rt/assert_that.hpp for VORN_ASSERT_THAT and VORN_CHECK_THAT, and
// rt/matcher.hpp for what a matcher is (to write one's own) and the
// comparisons. Kept apart from <vorn/test.hpp>, so that a test file that
// uses no matcher does not pay for parsing them.
//
// This header is public surface as <vorn/test.hpp> is: the macros and the
// `vorn::` names the headers above document.
#pragma once

#include "vorn/test.hpp"

#if __cplusplus >= 202002L
#include "vorn/rt/assert_that.hpp"
#include "vorn/rt/matcher.hpp"
#endif
