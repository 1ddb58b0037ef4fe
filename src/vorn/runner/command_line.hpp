// The front of the runner: the executable's command line, the environment
// variables that fill in the run options (run_options.hpp), and the
// top-level flow.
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
// and the build-system protocol (runner/build_protocol.hpp): TEST_TOTAL_SHARDS,
// TEST_SHARD_INDEX, TEST_SHARD_STATUS_FILE, XML_OUTPUT_FILE,
// TEST_PREMATURE_EXIT_FILE, TESTBRIDGE_TEST_ONLY.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vorn/rt/result.hpp"
#include "vorn/runner/option_parser.hpp"
#include "vorn/runner/registration.hpp"
#include "vorn/runner/run_options.hpp"

namespace vorn::runner {

// The executable's option table (without the hidden --nocapture).
const OptionTable& option_table();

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

// The usage text for `program`, including the long help text.
std::string usage_text(std::string_view program);

// Tests in flight when --test-threads is absent: VORN_TEST_THREADS when set
// (a bad value ends the process as a failure of the main thread), else the
// processors this process may use (affinity and cgroup quota), else 1.
std::uint64_t default_thread_count();

namespace detail {
// The CPUs the cgroup quotas allow (cgroup v2 `cpu.max`, v1
// `cpu.cfs_quota_us` / `cpu.cfs_period_us`, of the process's own cgroup and
// its ancestors), given the contents of /proc/self/cgroup and
// /proc/self/mountinfo; `fs_root` is prefixed to every mount point. Nothing
// when no quota applies.
std::optional<std::uint64_t> cgroup_cpu_limit(std::string_view self_cgroup,
                                              std::string_view mountinfo,
                                              std::string_view fs_root);
}  // namespace detail

// The runner's static entry: collects the process arguments (an argument that
// is not valid UTF-8 fails the main thread), copies the table and calls
// `run_with_args`. Returns only when the process should exit with status 0.
void run_static(std::span<const TestEntry* const> tests);

// Parses, then prints the usage text, lists or runs. Returns only when the
// process should exit with status 0; otherwise ends it with status 101.
void run_with_args(const std::vector<std::string>& args, std::vector<TestEntry> tests);

}  // namespace vorn::runner
