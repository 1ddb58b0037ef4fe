/*
 * Gives ASSERT_DEATH one statement that aborts after its message and one that returns, which
 * fails.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

void crash() {
  std::fputs("about to abort\n", stderr);
  std::abort();
}
void fine() {}

TEST(probe, dies) { ASSERT_DEATH(crash(), "about to abort"); }
TEST(probe, lives) { ASSERT_DEATH(fine(), ""); }
