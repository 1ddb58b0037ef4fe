// The end of a forked copy of the run that got back to a test's boundary.
#pragma once

#include <string_view>

#include "vorn/rt/print.hpp"

namespace vorn::runner {

// A test that forks and lets the child go on without exec (the child returns
// from the body, throws, or fails) brings the child back to the test's
// boundary with a copy of the run but none of its other threads. Such a
// child must take no part in the run: sending a result, writing a report or
// running the exit handlers would wait for locks that threads of the parent
// held at the fork, or write into the parent's report files. When this
// process is such a copy, it ends here: with status 0 when the body passed
// (or skipped), with 101 when it failed, so that a parent waiting for it
// sees what happened in it, which the child also writes on standard error
// (with its captured output, `output` may be null). Returns when this
// process is the run's own.
void end_if_forked_child(std::string_view test_name, bool failed, const rt::CaptureBuffer* output);

}  // namespace vorn::runner
