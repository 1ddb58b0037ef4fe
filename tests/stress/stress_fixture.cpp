// The executable the stress suite runs. Its test table is built at start from
// the environment, so that one program serves every stress scenario:
//
//   STRESS_MODE=many      STRESS_COUNT tests (default 10000), each printing a
//                         line into its capture and passing
//   STRESS_MODE=threads   STRESS_COUNT tests (default 20), each starting 100
//                         threads that print 10 numbered lines each
//   STRESS_MODE=big       one test printing STRESS_MB MiB (default 200) in
//                         1 MiB writes; it fails after printing when
//                         STRESS_FAIL=1, so that the output is reported
//   STRESS_MODE=bigmany   STRESS_COUNT tests (default 100), each printing
//                         STRESS_MB MiB (default 4) and passing (or failing
//                         with STRESS_FAIL=1)
//   STRESS_MODE=ignored   STRESS_COUNT ignored tests (default 5000, half with
//                         a reason) and 10 that run
//   STRESS_MODE=never     one test that never ends and STRESS_COUNT (default
//                         40) that end after a short sleep
//   STRESS_MODE=inplace   STRESS_COUNT tests (default 20) that print whether
//                         they run on the main thread
//   STRESS_MODE=trivial   STRESS_COUNT tests (default 10000) that pass at
//                         once, printing nothing
//   STRESS_MODE=serial    STRESS_COUNT tests (default 20000) that pass at
//                         once, among them every 500th marked vorn::serial
//                         and every 50th of one of three groups; each fails
//                         when it sees in flight a test it must not overlap
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "vorn/rt/print.hpp"
#include "vorn/rt/process_entry.hpp"
#include "vorn/runner/entry.hpp"
#include "vorn/runner/registration.hpp"

namespace {

std::vector<std::string> names;
std::vector<vorn::TestEntry> entries;

std::size_t count_from_env(std::size_t fallback) {
  const char* v = std::getenv("STRESS_COUNT");
  return v ? static_cast<std::size_t>(std::strtoull(v, nullptr, 10)) : fallback;
}

vorn::TestResult prints_a_line() {
  vorn::rt::print_out("a line of captured output\n");
  return vorn::TestResult::success();
}

vorn::TestResult passes() { return vorn::TestResult::success(); }

vorn::TestResult hundred_threads() {
  std::vector<std::thread> threads;
  threads.reserve(100);
  for (int t = 0; t < 100; ++t) {
    threads.emplace_back([t] {
      for (int line = 0; line < 10; ++line) {
        std::string text = "thread " + std::to_string(t) + " line " + std::to_string(line) + "\n";
        if (line % 2 == 0) vorn::rt::print_out(text);
        else std::cout << text;
      }
    });
  }
  for (auto& th : threads) th.join();
  return vorn::TestResult::success();
}

vorn::TestResult big_output() {
  const char* mb = std::getenv("STRESS_MB");
  const std::size_t chunks = mb ? std::strtoull(mb, nullptr, 10) : 200;
  // STRESS_MB is the total for one test.
  std::string chunk;
  chunk.reserve(1 << 20);
  while (chunk.size() + 64 <= (1u << 20)) chunk += "0123456789abcdef0123456789abcdef0123456789abcdef012345678901234\n";
  chunk.resize(1 << 20, '.');
  chunk.back() = '\n';
  for (std::size_t i = 0; i < chunks; ++i) vorn::rt::print_out(chunk);
  const char* fail = std::getenv("STRESS_FAIL");
  if (fail && std::string(fail) == "1") return vorn::TestResult::failure("failing after printing");
  return vorn::TestResult::success();
}

vorn::TestResult never_ends() {
  vorn::rt::print_out("started, and never ends\n");
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

vorn::TestResult sleeps_a_little() {
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return vorn::TestResult::success();
}

vorn::TestResult where_it_runs() {
  vorn::rt::print_out(gettid() == getpid() ? "on the main thread\n" : "on a worker thread\n");
  return vorn::TestResult::success();
}

// Tests in flight, tests that run alone in flight, and tests of each group
// in flight, as the tests count themselves.
std::atomic<int> in_flight{0};
std::atomic<int> alone{0};
std::atomic<int> in_group[3];

vorn::TestResult parallel_checked() {
  in_flight.fetch_add(1);
  const bool beside_alone = alone.load() != 0;
  in_flight.fetch_sub(1);
  if (beside_alone) return vorn::TestResult::failure("ran beside a test that runs alone");
  return vorn::TestResult::success();
}

vorn::TestResult runs_alone() {
  alone.fetch_add(1);
  const int others = in_flight.fetch_add(1);
  std::this_thread::sleep_for(std::chrono::microseconds(200));
  const int at_end = in_flight.load();
  in_flight.fetch_sub(1);
  alone.fetch_sub(1);
  if (others != 0 || at_end != 1)
    return vorn::TestResult::failure("other tests were in flight: " + std::to_string(others) +
                                     " as it started, " + std::to_string(at_end - 1) +
                                     " as it ended");
  return vorn::TestResult::success();
}

template <int G>
vorn::TestResult in_a_group() {
  in_flight.fetch_add(1);
  const bool beside_alone = alone.load() != 0;
  const int others = in_group[G].fetch_add(1);
  std::this_thread::sleep_for(std::chrono::microseconds(100));
  const int at_end = in_group[G].load();
  in_group[G].fetch_sub(1);
  in_flight.fetch_sub(1);
  if (beside_alone) return vorn::TestResult::failure("ran beside a test that runs alone");
  if (others != 0 || at_end != 1)
    return vorn::TestResult::failure("another test of its group was in flight");
  return vorn::TestResult::success();
}

constexpr std::string_view kGroups[3] = {"port", "file", "db"};

void add(std::string name, vorn::TestBody body, bool ignore = false,
         std::optional<std::string_view> reason = std::nullopt) {
  names.push_back(std::move(name));
  vorn::TestEntry e;
  e.registration.name = names.back();
  e.registration.source_path = "tests/stress/stress_fixture.cpp";
  e.registration.ignore = ignore;
  e.registration.ignore_message = reason;
  e.test = body;
  entries.push_back(e);
}

std::string numbered(const char* prefix, std::size_t i, std::size_t digits = 5) {
  std::string n = std::to_string(i);
  return prefix + std::string(n.size() < digits ? digits - n.size() : 0, '0') + n;
}

void program() {
  const char* m = std::getenv("STRESS_MODE");
  const std::string mode = m ? m : "many";
  names.reserve(count_from_env(10000) + 64);  // names stay where they are
  if (mode == "many") {
    for (std::size_t i = 0, n = count_from_env(10000); i < n; ++i) add(numbered("stress::many::t", i), prints_a_line);
  } else if (mode == "threads") {
    for (std::size_t i = 0, n = count_from_env(20); i < n; ++i) add(numbered("stress::threads::t", i), hundred_threads);
  } else if (mode == "big") {
    add("stress::big::output", big_output);
  } else if (mode == "bigmany") {
    for (std::size_t i = 0, n = count_from_env(100); i < n; ++i) add(numbered("stress::bigmany::t", i), big_output);
  } else if (mode == "ignored") {
    for (std::size_t i = 0, n = count_from_env(5000); i < n; ++i) {
      add(numbered("stress::ignored::t", i), prints_a_line, true,
          i % 2 ? std::optional<std::string_view>("not today") : std::nullopt);
    }
    for (std::size_t i = 0; i < 10; ++i) add(numbered("stress::ignored::runs", i), prints_a_line);
  } else if (mode == "never") {
    add("stress::never::forever", never_ends);
    for (std::size_t i = 0, n = count_from_env(40); i < n; ++i) add(numbered("stress::never::quick", i), sleeps_a_little);
  } else if (mode == "trivial") {
    for (std::size_t i = 0, n = count_from_env(10000); i < n; ++i) add(numbered("stress::trivial::t", i, 7), passes);
  } else if (mode == "serial") {
    constexpr vorn::TestBody kGroupBodies[3] = {in_a_group<0>, in_a_group<1>, in_a_group<2>};
    for (std::size_t i = 0, n = count_from_env(20000); i < n; ++i) {
      if (i % 500 == 250) {
        add(numbered("stress::serial::t", i, 6), runs_alone);
        entries.back().registration.serial = vorn::Serial::alone();
      } else if (i % 50 == 7) {
        const std::size_t g = (i / 50) % 3;
        add(numbered("stress::serial::t", i, 6), kGroupBodies[g]);
        entries.back().registration.serial = vorn::Serial::in_group(kGroups[g]);
      } else {
        add(numbered("stress::serial::t", i, 6), parallel_checked);
      }
    }
  } else if (mode == "inplace") {
    for (std::size_t i = 0, n = count_from_env(20); i < n; ++i) add(numbered("stress::inplace::t", i), where_it_runs);
  } else {
    std::cerr << "unknown STRESS_MODE " << mode << "\n";
    std::exit(2);
  }
  // A table is sorted by name; the runner relies on it.
  std::vector<const vorn::TestEntry*> table;
  for (const auto& e : entries) table.push_back(&e);
  std::sort(table.begin(), table.end(), [](const vorn::TestEntry* a, const vorn::TestEntry* b) {
    return a->registration.name < b->registration.name;
  });
  vorn::runner::run_static(table);
}

}  // namespace

int main(int argc, char** argv) { return vorn::rt::process_main(argc, argv, program); }
