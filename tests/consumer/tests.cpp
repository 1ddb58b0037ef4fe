// Tests of a project whose own runner/ and rt/ headers are on its include
// path beside the installed runner's.
#include <vorn/test.hpp>

// Every header the runner's one includes is its own.
#if defined(CONSUMER_OWN_RUNNER_CONFIG) || defined(CONSUMER_OWN_RT_PRINT)
#error "a header of the runner's included one of the project's own"
#endif

#include "rt/print.hpp"
#include "runner/config.hpp"

namespace consumer::tests {

VORN_TEST(own_headers_are_found) {
  VORN_ASSERT_EQ(print(RunnerConfig{}.laps), "3 laps");
}

}  // namespace consumer::tests
