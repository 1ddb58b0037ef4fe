// The header for tables of tests written by hand, beside or instead of the
// macros of <vorn/test.hpp>:
//
//   #include <vorn/test_entry.hpp>
//
//   vorn::TestResult passes() { return vorn::TestResult::success(); }
//
//   [[maybe_unused]] const bool registered = [] {
//     vorn::register_test(vorn::TestEntry{
//         .registration = {.name = "any text::will do", .source_path = __FILE__},
//         .test = &passes});
//     return true;
//   }();
//
// See runner/registration.hpp for the fields of an entry. Everything of
// <vorn/test.hpp> is here too.
#pragma once

// First, for its check of the language version.
#include "vorn/test.hpp"
#if __cplusplus >= 202002L
#include "vorn/runner/registration.hpp"
#endif
