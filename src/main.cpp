// The test executable's entry point: hands every registered test to the
// runner.
#include "vorn/rt/process_entry.hpp"
#include "vorn/runner/entry.hpp"
#include "vorn/runner/registration.hpp"

int main(int argc, char** argv) {
  return vorn::rt::process_main(argc, argv, [] {
    const vorn::RegisteredTests table = vorn::registered_tests();
    vorn::runner::run_static({table.data, table.size});
  });
}
