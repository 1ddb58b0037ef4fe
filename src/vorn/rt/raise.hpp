// Raising a failure, as the assertion headers do it: without the exception's
// own type (failure.hpp), so that a test file needs no <string> for it.
#pragma once

#include "vorn/rt/macro_location.hpp"
#include "vorn/rt/text_ref.hpp"

namespace vorn::rt {

// The exception a raised failure unwinds with (failure.hpp).
class Failure;

// Reports the failure at `where` through the report hook in force
// (failure.hpp) and throws `Failure`.
[[noreturn]] void raise_failure(TextRef message,
                                vorn::detail::SourceSite where = vorn::detail::SourceSite::current());

}  // namespace vorn::rt
