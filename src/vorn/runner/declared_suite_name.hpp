// The suite name: what the JUnit report calls the root of a test
// executable's tests, the class name of every unit test whose name holds no
// "::" (one declared outside any namespace). It names the user's own
// executable, not the runner.
//
// By default it comes from the program path the process was started with:
// its last component (after the final '/'), with ASCII letters lower-cased,
// ASCII digits and '_' kept, and every other character (a UTF-8 character,
// or a maximal sequence of bytes that does not decode) replaced by one '_'. So
// "build/bin/Shop-Tests" gives "shop_tests". An empty result gives "tests".
//
// One line in any one of the executable's files declares it instead, used
// as written:
//
//   VORN_SUITE_NAME("shop");
//
// Declaring two different names in one executable is an error, reported
// before a run or a listing starts ("error: the suite name is declared
// twice: `a` and `b`", status 101); the same name declared twice counts as
// one declaration.
#pragma once

#include "vorn/rt/diagnostics.hpp"

namespace vorn::detail {

// Records a declaration (during static initialisation). `name` must live as
// long as the process, as a string literal does.
int declare_suite_name(const char* name);

}  // namespace vorn::detail

// At namespace scope, in one file of the executable. Each use has a name
// of its own, so that a second declaration is reported when the executable
// runs rather than as a clash of names when it compiles.
#define VORN_DETAIL_SUITE_CONCAT2(a, b) a##b
#define VORN_DETAIL_SUITE_CONCAT(a, b) VORN_DETAIL_SUITE_CONCAT2(a, b)
#define VORN_SUITE_NAME(name)                                                   \
  static_assert(__builtin_strlen(name) > 0, "the suite name is empty");         \
  VORN_DETAIL_QUIET_BEGIN                                                       \
  namespace {                                                                   \
  [[maybe_unused]] const int VORN_DETAIL_SUITE_CONCAT(vorn_suite_name_, __LINE__) = \
      ::vorn::detail::declare_suite_name(name);                                 \
  }                                                                             \
  VORN_DETAIL_QUIET_END                                                         \
  static_assert(true)
