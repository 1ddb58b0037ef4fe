/*
 * One test passes at once; the other re-enters pause() after each handled signal.
 */
#include <vorn/test.hpp>

#include <unistd.h>

namespace cases::tests {

VORN_TEST(passes) {}
VORN_TEST(never_ends) {
  for (;;) ::pause();
}

}  // namespace cases::tests
