// GoogleTest's flags as the variables a suite reads and sets:
// `GTEST_FLAG_GET(filter)`, `GTEST_FLAG_SET(repeat, 3)`, and the older
// `::testing::GTEST_FLAG(brief) = true`. Each starts from its GTEST_
// variable (the filter also from TESTBRIDGE_TEST_ONLY, as Bazel passes
// --test_filter), InitGoogleTest overwrites it from the command line, and
// RUN_ALL_TESTS runs with what they hold then. So a value set before
// InitGoogleTest is a default the command line can change, one set after it
// is what the run uses. Only the flags this library accepts exist here (all
// of GoogleTest 1.12's but stream_result_to).
#pragma once

#include <cstdint>
#include <string>

namespace testing {

extern std::string FLAGS_gtest_filter;  // "*"
extern bool FLAGS_gtest_list_tests;
extern std::string FLAGS_gtest_output;  // "": no XML report
extern bool FLAGS_gtest_shuffle;
extern std::int32_t FLAGS_gtest_random_seed;  // 0: from the clock
extern std::int32_t FLAGS_gtest_repeat;       // 1
extern bool FLAGS_gtest_also_run_disabled_tests;
extern bool FLAGS_gtest_fail_fast;
extern bool FLAGS_gtest_brief;
extern std::string FLAGS_gtest_color;  // "auto"
extern bool FLAGS_gtest_break_on_failure;
extern std::string FLAGS_gtest_death_test_style;  // "fast" (fork) or "threadsafe" (a new process)
extern bool FLAGS_gtest_recreate_environments_when_repeating;  // false
// The flag file's path ("": none); InitGoogleTest reads the flags in it.
extern std::string FLAGS_gtest_flagfile;
// GoogleTest's own, accepted and without effect here: times are never shown
// per test, every exception and crash is reported, texts print escaped.
extern bool FLAGS_gtest_print_time;  // true
extern bool FLAGS_gtest_print_utf8;  // true
extern std::int32_t FLAGS_gtest_stack_trace_depth;  // 100
extern bool FLAGS_gtest_catch_exceptions;  // true
extern bool FLAGS_gtest_throw_on_failure;
extern bool FLAGS_gtest_install_failure_signal_handler;
extern bool FLAGS_gtest_show_internal_stack_frames;

}  // namespace testing

#define GTEST_FLAG(name) FLAGS_gtest_##name
#define GTEST_FLAG_GET(name) ::testing::GTEST_FLAG(name)
#define GTEST_FLAG_SET(name, value) (void)(::testing::GTEST_FLAG(name) = value)
