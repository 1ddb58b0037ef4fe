/*
 * Searches "hello world" through gmock's HasSubstr matcher: "world" is found, "moon" is not and
 * fails.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

std::string greeting();

TEST(probe, contains) { ASSERT_THAT(greeting(), testing::HasSubstr("world")); }
TEST(probe, lacks) { ASSERT_THAT(greeting(), testing::HasSubstr("moon")); }

std::string greeting() { return "hello world"; }
