// The static description of a test and its body.
//
// These are the records the runner works on: every test the `VORN_TEST`
// family of macros (test.hpp) registers becomes one. They stay plain
// aggregates so that a table can also be written by hand with designated
// initialisers (include <vorn/test_entry.hpp>):
//
//   vorn::TestEntry entry{
//       .registration = {.name = "math::adds", .source_path = "src/math.cpp"},
//       .test = &adds_body};
//   vorn::register_test(entry);
//
// Test files that use only the macros never include this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "vorn/runner/test_body.hpp"
#include "vorn/runner/test_kind.hpp"
#include "vorn/runner/test_result.hpp"

namespace vorn {

// What a test expects of its body.
struct ExpectFailure {
  enum class Mode : std::uint8_t {
    NotExpected,        // the body must finish without failing
    AnyFailure,         // the body must fail; any failure counts
    MessageContaining,  // the body must fail with a text containing `substring`
  };
  Mode mode = Mode::NotExpected;
  std::string_view substring{};

  static constexpr ExpectFailure not_expected() { return {}; }
  static constexpr ExpectFailure any() { return {Mode::AnyFailure, {}}; }
  static constexpr ExpectFailure containing(std::string_view s) {
    return {Mode::MessageContaining, s};
  }
  constexpr bool expected() const { return mode != Mode::NotExpected; }
};

// Which tests a test must not run beside (`vorn::serial`).
struct Serial {
  enum class Mode : std::uint8_t {
    Parallel,  // any test may run beside it
    Alone,     // no other test of the run runs beside it
    Group,     // no other test of the group `group` runs beside it
  };
  Mode mode = Mode::Parallel;
  std::string_view group{};

  static constexpr Serial parallel() { return {}; }
  static constexpr Serial alone() { return {Mode::Alone, {}}; }
  static constexpr Serial in_group(std::string_view g) { return {Mode::Group, g}; }
  constexpr bool is_parallel() const { return mode == Mode::Parallel; }
};

// The static descriptor of one test. Built once, never changed; a run works
// on copies (see `pad_name`).
struct TestRegistration {
  // Full name: enclosing namespaces and the function name joined by "::".
  std::string_view name{};
  bool ignore = false;
  std::optional<std::string_view> ignore_message{};
  // Source file of the test, relative to the project root.
  std::string_view source_path{};
  // Where the test function's name stands: 1-based line and column of its
  // first byte, and the column just past its last byte.
  std::uint32_t start_line = 0;
  std::uint32_t start_col = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_col = 0;
  ExpectFailure expect_failure{};
  bool compile_fail = false;
  bool no_run = false;
  TestKind kind = TestKind::Unit;
  // The test's hard time limit in whole seconds (`vorn::timeout`); 0: the
  // run's, if any.
  std::uint32_t timeout_seconds = 0;
  // Which tests it must not overlap in a run with more than one thread.
  Serial serial{};
  // Set only on a run's copy: the name is padded in console reports (a
  // benchmark that is measured). Never set it in a table.
  bool pad_name = false;
};

// A registration with its body: exactly one of `test` and `bench` is set.
struct TestEntry {
  TestRegistration registration{};
  TestBody test = nullptr;
  BenchBody bench = nullptr;

  bool is_benchmark() const { return bench != nullptr; }
};

// Adds a hand-made entry to the process-wide table, beside the macros'
// tests; any name will do. The table keeps its own copy of the name; the
// other texts of the registration must live as long as the process. Call it
// before the program entry reads the table (from a static initialiser, say).
void register_test(const TestEntry& entry);

// Every registered test, sorted by name. The first call builds the table;
// it does not change afterwards.
struct RegisteredTests {
  const TestEntry* const* data;
  std::size_t size;
};
RegisteredTests registered_tests();

namespace runner {

// The same tests as a list of their own, made afresh for a run, which owns
// it.
std::vector<TestEntry> registered_entries();

// A check of a test's name before its entry is made.
struct NameCheck {
  // Null: every name is accepted.
  bool (*accepts)(const void* context, std::string_view name) = nullptr;
  const void* context = nullptr;
};

// The registered tests whose names `check` accepts, as a list of their own,
// and how many were left out.
struct RegisteredEntries {
  std::vector<TestEntry> entries;
  std::size_t left_out = 0;
  // The longest name of a registered benchmark, left out or not.
  std::size_t benchmark_name_width = 0;
};
RegisteredEntries registered_entries(NameCheck check);

// The same tests handed to `visit` one at a time, in the same order, each
// entry living only for its call, until `visit` returns false (a listing of
// many tests thereby makes no list of them). Returns how many were left out.
std::size_t visit_registered_entries(NameCheck check,
                                     bool (*visit)(const void* context, const TestEntry& entry),
                                     const void* context);

}  // namespace runner

}  // namespace vorn
