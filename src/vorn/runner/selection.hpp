// Which registered tests take part in a run or a listing: the name filters,
// the skip filters, expected failures and the ignored mode.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/runner/registration.hpp"
#include "vorn/runner/run_options.hpp"

namespace vorn::runner {

// A set of names that answers "is this one of them" with one hash and, on a
// match, one comparison. A command line may name every test of a large suite,
// so both building the set and asking it must stay linear in the names, and
// cheap per name: one flat array of slots, no allocation per name. Names are
// mostly asked in the order they were given (a command line made from a
// listing), so the name after the last one found is tried first, and the
// table is built only when that guess fails. Not for concurrent use.
class NameSet {
 public:
  // The set refers to the names' bytes, which must outlive it. Repeated
  // names are kept once.
  explicit NameSet(std::span<const std::string> names) : names_(names) {}

  bool contains(std::string_view name) const;

 private:
  static std::uint64_t hash(std::string_view name);
  void build() const;

  std::span<const std::string> names_;
  // The index after the last name found.
  mutable std::size_t next_ = 0;
  mutable bool built_ = false;
  // Each slot: 0 when empty, else the upper half of the name's hash in the
  // high 32 bits and its index + 1 in the low 32.
  mutable std::vector<std::uint64_t> slots_;
  mutable std::uint64_t mask_ = 0;
};

// Filters as test names meet them: with exact matching a `NameSet` lookup,
// otherwise one substring search per filter.
class NameFilters {
 public:
  // `filters` must outlive this.
  NameFilters(const std::vector<std::string>& filters, bool exact);

  bool empty() const { return filters_.empty(); }
  bool matches(std::string_view name) const;

 private:
  const std::vector<std::string>& filters_;
  std::optional<NameSet> exact_;
};

// Decides test by test whether it is selected, so that a listing can walk
// the registered tests without copying them.
class TestSelector {
 public:
  // `options` must outlive this.
  explicit TestSelector(const RunOptions& options);

  // Absent when `r` is not selected; otherwise the `ignore` flag its
  // selected copy carries (the ignored modes that run ignored tests clear it).
  std::optional<bool> select(const TestRegistration& r) const;

  // False when the name alone rules the test out (filters, skip filters):
  // `select` then says absent whatever the rest of the registration holds.
  bool name_passes(std::string_view name) const;

 private:
  const RunOptions& options_;
  NameFilters filters_;
  NameFilters skip_;
};

// The entries that take part, in registration order, with `ignore` adjusted
// by the ignored mode. Shared by runs and listings.
std::vector<TestEntry> select_tests(const RunOptions& options, std::span<const TestEntry> tests);
// The same, made of `tests` itself: no entry is copied.
std::vector<TestEntry> select_tests(const RunOptions& options, std::vector<TestEntry>&& tests);

}  // namespace vorn::runner
