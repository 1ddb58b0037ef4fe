// The executable's command line and the environment variables that fill in
// the run options (run_options.hpp). The options themselves are in
// option_table.hpp, the top-level flow in entry.hpp.
//
// Environment variables:
//   VORN_TEST_THREADS        tests in flight at once (when --test-threads is absent)
//   VORN_TEST_NOCAPTURE      any value but "0" turns capture off
//   VORN_TEST_SHUFFLE        any value but "0" shuffles (with -Z unstable-options)
//   VORN_TEST_SHUFFLE_SEED   the shuffle seed (with -Z unstable-options)
//   VORN_TEST_TIME_UNIT, VORN_TEST_TIME_INTEGRATION, VORN_TEST_TIME_DOCTEST
//                            "{warn_ms},{critical_ms}" limits per test kind
//   VORN_PREVIEW             set (to anything) to allow -Z
//   VORN_LIST_KIND           any value but "0" adds "kind" to JSON listing lines
//   VORN_LIST_SERIAL         any value but "0" adds "serial" to the JSON listing
//                            lines of tests marked serial
// The build-system protocol's variables (TEST_TOTAL_SHARDS, TEST_SHARD_INDEX,
// TEST_SHARD_STATUS_FILE, XML_OUTPUT_FILE, TEST_PREMATURE_EXIT_FILE,
// TESTBRIDGE_TEST_ONLY) are read by build_protocol.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vorn/rt/result.hpp"
#include "vorn/runner/run_options.hpp"

namespace vorn::runner {

// The usage text was printed on standard output (or writing it failed).
struct HelpShown {
  std::optional<rt::Error> write_error;
};
struct ParseError {
  std::string message;  // without the "error: " prefix
};
using ParseResult = std::variant<RunOptions, HelpShown, ParseError>;

// Parses the arguments (the first is the program path). Prints the usage text
// on standard output for -h/--help. A bad value in a shuffle-seed or
// time-limit variable ends the process as a failure of the main thread.
ParseResult parse_run_options(const std::vector<std::string>& args);

// Tests in flight when --test-threads is absent: VORN_TEST_THREADS when set
// (a bad value ends the process as a failure of the main thread), else the
// processors this process may use (affinity and cgroup quota), else 1.
std::uint64_t default_thread_count();

// VORN_TEST_TIMEOUT: whole seconds, at least 1; absent when unset. Any other
// value ends the process as a failure of the main thread.
std::optional<std::uint64_t> test_timeout_from_env();

}  // namespace vorn::runner
