// The test executable's entry point: hands every registered test to the
// runner.
#include "vorn/rt/process_entry.hpp"
#include "vorn/runner/entry.hpp"

int main(int argc, char** argv) {
  return vorn::rt::process_main(argc, argv, [] { vorn::runner::run_registered(); });
}
