/*
 * Both tests here are ignored, one with a reason and one without.
 */
#include <vorn/test.hpp>

namespace cases::tests {

VORN_TEST(needs_a_printer, vorn::ignore("no printer here")) {}
VORN_TEST(not_written_yet, vorn::ignore) {}

}  // namespace cases::tests
