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

// The annotations GoogleTest's port header defines and suites borrow (on
// their own helpers, around code that also builds with MSVC), with the
// meaning they have there under GCC and Clang.
#define GTEST_API_
#define GTEST_ATTRIBUTE_UNUSED_ __attribute__((unused))
#define GTEST_MUST_USE_RESULT_ __attribute__((warn_unused_result))
#define GTEST_NO_INLINE_ __attribute__((noinline))
#define GTEST_DISABLE_MSC_WARNINGS_PUSH_(warnings)
#define GTEST_DISABLE_MSC_WARNINGS_POP_()
#define GTEST_INTENTIONAL_CONST_COND_PUSH_()
#define GTEST_INTENTIONAL_CONST_COND_POP_()
