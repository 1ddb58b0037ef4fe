/*
 * An empty test in a file that includes a vorn/runner header directly.
 */
#include <vorn/test.hpp>
#include <vorn/runner/console.hpp>

namespace cases::tests {

VORN_TEST(reaches_inside) {}

}  // namespace cases::tests
