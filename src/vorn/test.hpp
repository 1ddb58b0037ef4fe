// The header for writing tests against the vorn runner:
//
//   #include <vorn/test.hpp>
//
//   namespace shapes::tests {
//   VORN_TEST(square_area) { VORN_ASSERT_EQ(4 * 4, 16); }
//   }
//
// and link the executable with vorn::main (CMake) or with the flags of
// `pkg-config --cflags --libs vorn`. See runner/test.hpp for the macros and
// their attributes, rt/assert.hpp for assertions, rt/check.hpp for non-fatal
// checks, rt/approx.hpp for approximate comparisons of numbers,
// rt/throws.hpp for exceptions, rt/text_match.hpp for texts that contain,
// start with or end with others, rt/context.hpp for context added to
// failures, rt/section.hpp for sections of a test body, rt/skip.hpp for
// skipping a test at run time,
// runner/fixture.hpp for tests with fixtures and runner/table.hpp for
// table-driven and typed tests.
//
// This header is the public surface: the macros and the `vorn::` names it
// brings in, as the headers named above document them. The headers under
// vorn/rt/ and vorn/runner/ and the namespaces vorn::rt, vorn::runner and
// vorn::detail are internal: include this header, never those, and rely on
// nothing of them that is not documented as part of the above.
#pragma once

// A file compiled as C++17 or older, the usual slip, is told so in one
// error rather than in hundreds from the headers below, which are then left
// out.
#if __cplusplus < 202002L
#error "vorn's headers need C++20: compile with -std=c++20 (or later)"
#else

#include <version>

// Every failure and registration records where it was written: with
// std::source_location, or with the builtins it is made of where the
// standard library cannot offer it to the compiler (Clang 14 with libstdc++
// 12, as clang-tidy and clangd of Debian 12 parse a file).
#if !defined(__cpp_lib_source_location) && !__has_builtin(__builtin_COLUMN)
#error "vorn needs std::source_location (C++20), which this compiler and standard library lack; use GCC 12 or Clang 16 (the versions tested), or later"
#else

// A failed assertion ends the test body by unwinding it as an exception, so
// that its destructors run. Built with -fno-exceptions, GCC would compile
// such a body and skip them at every failure; Clang stops in the headers.
#if !defined(__cpp_exceptions) && !defined(__EXCEPTIONS)
#error "vorn's tests need C++ exceptions (a failed assertion unwinds the test body): compile test files without -fno-exceptions"
#else

#include "vorn/rt/approx.hpp"
#include "vorn/rt/check.hpp"
#include "vorn/rt/context.hpp"
#include "vorn/rt/section.hpp"
#include "vorn/rt/skip.hpp"
#include "vorn/rt/text_match.hpp"
#include "vorn/rt/throws.hpp"
#include "vorn/runner/declared_suite_name.hpp"
#include "vorn/runner/fixture.hpp"
#include "vorn/runner/table.hpp"
#include "vorn/runner/test.hpp"

#endif
#endif
#endif
