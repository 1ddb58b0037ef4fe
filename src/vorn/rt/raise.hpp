// Raising a failure, as the assertion headers do it: without the exception's
// own type (failure.hpp), so that a test file needs no <string> for it.
#pragma once

#include <source_location>

#include "vorn/rt/text_ref.hpp"

namespace vorn::rt {

// The exception a raised failure unwinds with (failure.hpp).
class Failure;

// Reports the failure at `where` through the report hook in force
// (failure.hpp) and throws `Failure`.
[[noreturn]] void raise_failure(TextRef message,
                                std::source_location where = std::source_location::current());

}  // namespace vorn::rt
