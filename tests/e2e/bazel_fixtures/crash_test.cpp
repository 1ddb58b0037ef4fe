/*
 * An empty test that passes beside one that ends the process by a signal.
 */
#include <vorn/test.hpp>

#include <csignal>
#include <cstdlib>

namespace cases::tests {

VORN_TEST(passes) {}

#ifdef CRASH_BY_ABORT
VORN_TEST(crashes) { std::abort(); }
#else
VORN_TEST(crashes) { std::raise(SIGSEGV); }
#endif

}  // namespace cases::tests
