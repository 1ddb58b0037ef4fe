// The start order of a parallel run among tests marked serial, driven by
// hand: which tests may start while which are in flight.
#include <cstddef>
#include <string>
#include <vector>

#include "vorn/runner/start_gate.hpp"
#include "vorn/test.hpp"

namespace runner::start_gate {

namespace {

using vorn::Serial;
using vorn::runner::StartGate;

const Serial P = Serial::parallel();
const Serial A = Serial::alone();
const Serial Ga = Serial::in_group("a");
const Serial Gb = Serial::in_group("b");

// Takes every test the gate lets start now (at most `most`, as free slots
// would), as "0 2 3".
std::string take_all(StartGate& gate, std::size_t most = 1000) {
  std::string taken;
  for (std::size_t n = 0; n < most; ++n) {
    const auto position = gate.take();
    if (!position) break;
    if (!taken.empty()) taken += ' ';
    taken += std::to_string(*position);
  }
  return taken;
}

// One step of a scenario: release `released` (-1: none), then take all, or
// at most `most`.
struct Step {
  int released;
  const char* taken;
  std::size_t most = 1000;
};

struct Scenario {
  const char* what;
  std::vector<Serial> tests;
  std::vector<Step> steps;
};

}  // namespace

VORN_TEST(tests_start_as_the_order_and_the_groups_allow) {
  const std::vector<Scenario> scenarios = {
      {"no test marked serial: the order as it is", {P, P, P}, {{-1, "0 1 2"}}},
      {"alone: a barrier", {P, P, A, P},
       {{-1, "0 1"}, {0, ""}, {1, "2"}, {-1, ""}, {2, "3"}}},
      {"alone first and last", {A, P, A},
       {{-1, "0"}, {0, "1"}, {1, "2"}}},
      {"two alone in a row", {A, A}, {{-1, "0"}, {0, "1"}}},
      {"a busy group: set aside, the next tests start", {Ga, Ga, P, Gb, Gb},
       {{-1, "0 2 3"}, {2, ""}, {0, "1"}, {3, "4"}}},
      {"set aside: before every later test", {Ga, Ga, P, P, P},
       {{-1, "0 2", 2}, {0, "1", 1}, {-1, "3 4"}}},
      {"a group's tests start in their order", {Ga, Ga, Ga, Ga},
       {{-1, "0"}, {0, "1"}, {1, "2"}, {2, "3"}}},
      {"alone waits for the set-aside tests before it", {Ga, Ga, A, P},
       {{-1, "0"}, {0, "1"}, {1, "2"}, {2, "3"}}},
      {"one group's tests beside another's and beside parallel ones", {Ga, Gb, P, Ga, Gb},
       {{-1, "0 1 2"}, {1, "4"}, {0, "3"}}},
      {"nothing starts beside an alone test, set-aside or not", {Ga, A, Ga},
       {{-1, "0"}, {0, "1"}, {-1, ""}, {1, "2"}}},
  };
  for (const Scenario& s : scenarios) {
    StartGate gate(s.tests);
    for (std::size_t i = 0; i < s.steps.size(); ++i) {
      if (s.steps[i].released >= 0) gate.release(static_cast<std::size_t>(s.steps[i].released));
      VORN_ASSERT_EQ(take_all(gate, s.steps[i].most), std::string(s.steps[i].taken),
                     "{}: step {}", s.what, i);
    }
    VORN_ASSERT(gate.all_taken(), "{}", s.what);
  }
}

VORN_TEST(every_test_is_taken_once_whatever_finishes_first) {
  // Tests released last-taken first, or first-taken first: each is taken
  // exactly once, and `all_taken` holds only at the end.
  const std::vector<Serial> tests = {Ga, Ga, P, A, Gb, Ga, Gb, P, A, Ga, P};
  for (const bool newest_first : {false, true}) {
    StartGate gate(tests);
    std::vector<std::size_t> in_flight;
    std::vector<int> seen(tests.size(), 0);
    for (int round = 0; round < 100 && !gate.all_taken(); ++round) {
      while (const auto position = gate.take()) {
        ++seen[*position];
        in_flight.push_back(*position);
      }
      VORN_ASSERT(!in_flight.empty(), "nothing in flight, nothing taken, tests left");
      const std::size_t at = newest_first ? in_flight.size() - 1 : 0;
      gate.release(in_flight[at]);
      in_flight.erase(in_flight.begin() + static_cast<std::ptrdiff_t>(at));
    }
    VORN_ASSERT(gate.all_taken());
    for (std::size_t i = 0; i < tests.size(); ++i)
      VORN_ASSERT_EQ(seen[i], 1, "test {} (newest first: {})", i, newest_first);
  }
}

VORN_TEST(a_gate_of_parallel_tests_takes_them_in_order) {
  StartGate gate(std::size_t{3});
  VORN_ASSERT(!gate.all_taken());
  VORN_ASSERT_EQ(take_all(gate), std::string("0 1 2"));
  VORN_ASSERT(gate.all_taken());
  StartGate none(std::size_t{0});
  VORN_ASSERT(none.all_taken());
  VORN_ASSERT(!none.take().has_value());
}

}  // namespace runner::start_gate
