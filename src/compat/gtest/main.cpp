// The entry point of vorn::gtest_main, for suites without a main of their
// own.
#include "gtest/gtest.h"

// No InitGoogleTest: with no program to leave anything to, RUN_ALL_TESTS
// reads the whole command line, the GoogleTest flags and the runner's own
// options and names alike, and refuses what is neither.
int main() { return RUN_ALL_TESTS(); }
