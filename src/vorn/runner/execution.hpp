// Running tests: order and the run loop. Which tests take part is
// selection.hpp, one test's execution worker.hpp, how it ended outcome.hpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "vorn/rt/result.hpp"
#include "vorn/runner/outcome.hpp"
#include "vorn/runner/registration.hpp"
#include "vorn/runner/run_options.hpp"
#include "vorn/runner/selection.hpp"
#include "vorn/runner/worker.hpp"

namespace vorn::runner {

namespace event {
struct TestsFilteredOut {
  std::uint64_t count;  // registered tests minus selected ones
};
struct TestsSelected {
  std::uint64_t count;  // selected entries, ignored ones included
  std::optional<std::uint64_t> shuffle_seed;
};
struct TestStarted {
  TestRegistration registration;
};
struct TestRunningLong {
  TestRegistration registration;
};
struct TestFinished {
  FinishedTest test;
};
}  // namespace event

// A notification from the run loop to the reporting layer.
using RunEvent = std::variant<event::TestsFilteredOut, event::TestsSelected, event::TestStarted,
                              event::TestRunningLong, event::TestFinished>;

// Receives every event on the main thread; an error ends the run.
using EventSink = std::function<rt::Result<void>(RunEvent&&)>;

// SipHash-1-3 with an all-zero key.
std::uint64_t siphash13(std::string_view bytes);

// SipHash-c-d with the key (k0, k1): `compression_rounds` c and
// `finalization_rounds` d; (1, 3) is `siphash13`, (2, 4) the original
// function with its published test vectors.
std::uint64_t siphash(std::string_view bytes, std::uint64_t k0, std::uint64_t k1,
                      int compression_rounds, int finalization_rounds);

// Reorders `tests` in place by `seed`; the order depends only on the seed and
// the names (and pad marks) in their current order.
void shuffle_order(std::uint64_t seed, std::vector<TestEntry>& tests);

// Settings of the run loop that tests may shorten or choose.
struct RunLoopTiming {
  std::chrono::steady_clock::duration running_long_after = std::chrono::seconds(60);
  // In parallel runs threads of the run's own make the tests' threads;
  // unset: when enough processors are available.
  std::optional<bool> thread_makers{};
};

// Runs the whole loop: selection, announcements, tests (at most N in flight),
// benchmarks. `left_out`: registered tests that never became entries because
// their names rule them out; they count as filtered out. Returns the first
// error of the sink.
rt::Result<void> execute_run(const RunOptions& options, std::vector<TestEntry> tests,
                             const EventSink& sink, const RunLoopTiming& timing = {},
                             std::size_t left_out = 0);

}  // namespace vorn::runner
