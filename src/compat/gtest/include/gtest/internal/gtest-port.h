// What the platform offers, in the macros GoogleTest's users test with `#if`
// (`#if GTEST_HAS_EXCEPTIONS` around EXPECT_THROW, `#if GTEST_OS_LINUX`,
// ...). Left undefined, such a test would vanish without a word; each has
// the value GoogleTest 1.12 gives it on Linux, except that the redirection
// of standard output (testing::internal::CaptureStdout) is not offered.
#pragma once

#if defined(__linux__)
#define GTEST_OS_LINUX 1
#endif

#if defined(__cpp_exceptions) || defined(__EXCEPTIONS)
#define GTEST_HAS_EXCEPTIONS 1
#else
#define GTEST_HAS_EXCEPTIONS 0
#endif

#if defined(__GXX_RTTI) || defined(__cpp_rtti)
#define GTEST_HAS_RTTI 1
#else
#define GTEST_HAS_RTTI 0
#endif

#define GTEST_HAS_STD_WSTRING 1
#define GTEST_HAS_PTHREAD 1
#define GTEST_IS_THREADSAFE 1
#define GTEST_HAS_TYPED_TEST 1
#define GTEST_HAS_TYPED_TEST_P 1
#define GTEST_HAS_POSIX_RE 1
#define GTEST_USES_POSIX_RE 1
#define GTEST_HAS_SEH 0
#define GTEST_WIDE_STRING_USES_UTF16_ 0
#define GTEST_HAS_STREAM_REDIRECTION 0
