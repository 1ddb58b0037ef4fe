// The exception with which pthread_exit and cancellation unwind a thread,
// as a type a handler can name before its catch (...).
#pragma once

#include <cxxabi.h>

namespace vorn::rt {

#if defined(_CXXABI_FORCED_H)
// GCC's support library gives it a type that catch clauses match, and a
// handler that catches it must rethrow it for the thread to end.
using ForcedUnwind = abi::__forced_unwind;
inline constexpr bool forced_unwind_passes = true;
#else
// libc++abi has no such type: it hands the C library's unwinding to
// catch (...) as a foreign exception, which can be neither rethrown nor
// swallowed there (the process aborts either way). Never thrown; the clauses
// naming it catch nothing, so that one source serves both libraries. A test
// body that ends its own thread ends the process there.
struct ForcedUnwind {};
inline constexpr bool forced_unwind_passes = false;
#endif

}  // namespace vorn::rt
