// How death tests make their child processes, and the run of a process that
// is one.
//
// A death test forks on its test's thread (death_test_style "fast", the
// default), or starts this program afresh and has it re-run the same test up
// to the same death test ("threadsafe", as GoogleTest's style of that name
// does). The style in force when the run starts holds for the whole run: a
// test that changes the flag changes it for the next run (GTEST_FLAG_SET
// while other tests run in parallel would otherwise race with every death
// test of theirs). Under AddressSanitizer or ThreadSanitizer every death
// test starts a new process: their allocator is not made safe across fork,
// so a child forked while another thread allocates can wait for ever on a
// lock that thread held.
#pragma once

#include <optional>
#include <string>

#include "vorn/runner/run_options.hpp"

namespace testing::internal {

// Reads the death_test_style in force; called when a run starts, on the
// main thread.
void settle_death_test_style();

// Whether this process is a death test's child (started by a death test of
// the "threadsafe" kind).
bool is_death_child();

// In a death test's child: makes the run the one test the child is for,
// alone, with no report files and nothing on the parent's outputs; an error
// when the child's token is bad. Elsewhere leaves the options alone.
std::optional<std::string> adjust_for_death_child(vorn::runner::RunOptions& options);

}  // namespace testing::internal
