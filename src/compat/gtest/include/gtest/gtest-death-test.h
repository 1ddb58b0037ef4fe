// Death tests are not supported: every death-test macro stops the build with
// a message that says so. GTEST_HAS_DEATH_TEST is 1 so that code guarded by
// it is compiled, and a death test is never left out without a word.
#pragma once

#define GTEST_HAS_DEATH_TEST 1

#define GTEST_VORN_NO_DEATH_TESTS_(macro)                                                  \
  static_assert(false, macro " (death tests) is not supported by vorn's GoogleTest "      \
                             "compatibility library: tests run as threads of one process")

#define EXPECT_DEATH(statement, matcher) GTEST_VORN_NO_DEATH_TESTS_("EXPECT_DEATH")
#define ASSERT_DEATH(statement, matcher) GTEST_VORN_NO_DEATH_TESTS_("ASSERT_DEATH")
#define EXPECT_DEATH_IF_SUPPORTED(statement, matcher) \
  GTEST_VORN_NO_DEATH_TESTS_("EXPECT_DEATH_IF_SUPPORTED")
#define ASSERT_DEATH_IF_SUPPORTED(statement, matcher) \
  GTEST_VORN_NO_DEATH_TESTS_("ASSERT_DEATH_IF_SUPPORTED")
#define EXPECT_DEBUG_DEATH(statement, matcher) GTEST_VORN_NO_DEATH_TESTS_("EXPECT_DEBUG_DEATH")
#define ASSERT_DEBUG_DEATH(statement, matcher) GTEST_VORN_NO_DEATH_TESTS_("ASSERT_DEBUG_DEATH")
#define EXPECT_EXIT(statement, predicate, matcher) GTEST_VORN_NO_DEATH_TESTS_("EXPECT_EXIT")
#define ASSERT_EXIT(statement, predicate, matcher) GTEST_VORN_NO_DEATH_TESTS_("ASSERT_EXIT")
