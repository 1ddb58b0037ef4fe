// Selection: which tests a run or a listing takes.
#include "vorn/runner/selection.hpp"

#include <bit>
#include <algorithm>
#include <cstring>

namespace vorn::runner {

// ---------------------------------------------------------------------------
// NameSet

std::uint64_t NameSet::hash(std::string_view name) {
  // Eight bytes at a time, then a finaliser that spreads every input bit over
  // the whole word: test names share long prefixes and differ at the end.
  constexpr std::uint64_t k = 0x9e3779b97f4a7c15ULL;
  // Starting from the length keeps apart names that differ only in trailing zero bytes, which the
  // zero-padded last word below would otherwise make equal.
  std::uint64_t h = name.size() * k;
  const char* p = name.data();
  std::size_t n = name.size();
  for (; n >= 8; n -= 8, p += 8) {
    std::uint64_t word;
    // Copied rather than read through a cast pointer, since `p` may have any alignment.
    std::memcpy(&word, p, 8);
    h = std::rotl((h ^ word) * k, 31);
  }
  if (n != 0) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, n);
    h = std::rotl((h ^ word) * k, 31);
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

void NameSet::build() const {
  // Set before the early return, so that an empty set is not built again on each lookup.
  built_ = true;
  if (names_.empty()) return;
  // At most half full, so that a probe ends after a slot or two.
  const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, 2 * names_.size()));
  // A power of two lets `& mask_` wrap the probe: 8 names get 16 slots, 9 names get 32 and a mask
  // of 31.
  slots_.assign(capacity, 0);
  mask_ = capacity - 1;
  for (std::size_t index = 0; index < names_.size(); ++index) {
    const std::string_view name = names_[index];
    const std::uint64_t h = hash(name);
    const std::uint64_t tag = h & 0xffffffff00000000ULL;
    for (std::uint64_t i = h & mask_;; i = (i + 1) & mask_) {
      const std::uint64_t slot = slots_[i];
      if (slot == 0) {
        // Storing index + 1 keeps the slot of name 0 nonzero even when its tag is 0. The index
        // must fit the low 32 bits, or it would run into the tag.
        slots_[i] = tag | (index + 1);
        break;
      }
      // A repeated name stops here, so its first index stays in the table.
      if ((slot & 0xffffffff00000000ULL) == tag && names_[(slot & 0xffffffffULL) - 1] == name) break;
    }
  }
}

bool NameSet::contains(std::string_view name) const {
  if (next_ < names_.size() && names_[next_] == name) {
    ++next_;
    return true;
  }
  if (!built_) build();
  // With no names there are no slots, and the probe below would read past the end.
  if (slots_.empty()) return false;
  const std::uint64_t h = hash(name);
  const std::uint64_t tag = h & 0xffffffff00000000ULL;
  for (std::uint64_t i = h & mask_;; i = (i + 1) & mask_) {
    const std::uint64_t slot = slots_[i];
    // Names are never removed, so the first empty slot on the probe path proves absence. At least
    // half the slots are empty, so the loop ends.
    if (slot == 0) return false;
    const std::size_t index = (slot & 0xffffffffULL) - 1;
    if ((slot & 0xffffffff00000000ULL) == tag && names_[index] == name) {
      next_ = index + 1;
      return true;
    }
  }
}

// ---------------------------------------------------------------------------
// NameFilters

NameFilters::NameFilters(const std::vector<std::string>& filters, bool exact) : filters_(filters) {
  if (exact) exact_.emplace(filters_);
}

bool NameFilters::matches(std::string_view name) const {
  if (exact_) return exact_->contains(name);
  for (const std::string& filter : filters_) {
    if (name.find(filter) != std::string_view::npos) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// TestSelector

TestSelector::TestSelector(const RunOptions& options)
    : options_(options), filters_(options.filters, options.exact), skip_(options.skip, options.exact) {}

// A skip match wins over a filter match. The `empty()` tests matter because `matches` is false
// without filters, which would otherwise deselect every test.
bool TestSelector::name_passes(std::string_view name) const {
  if (!filters_.empty() && !filters_.matches(name)) return false;
  return skip_.empty() || !skip_.matches(name);
}

std::optional<bool> TestSelector::select(const TestRegistration& r) const {
  if (!name_passes(r.name)) return std::nullopt;
  if (options_.exclude_expect_failure && r.expect_failure.mode != ExpectFailure::Mode::NotExpected)
    return std::nullopt;
  switch (options_.ignored_mode) {
    case IgnoredMode::Normal: return r.ignore;
    case IgnoredMode::Include: return false;
    case IgnoredMode::Only:
      if (!r.ignore) return std::nullopt;
      return false;
  }
  return r.ignore;
}

std::vector<TestEntry> select_tests(const RunOptions& options, std::span<const TestEntry> tests) {
  // The temporary copy picks the rvalue overload below, so this does not call itself.
  return select_tests(options, std::vector<TestEntry>(tests.begin(), tests.end()));
}

// Compacts in place: if only entries 0 and 2 of three are selected, entry 2 moves to slot 1 and
// the tail is cut off.
std::vector<TestEntry> select_tests(const RunOptions& options, std::vector<TestEntry>&& tests) {
  const TestSelector selector(options);
  std::vector<TestEntry> selected = std::move(tests);
  std::size_t kept = 0;
  for (TestEntry& entry : selected) {
    const std::optional<bool> ignore = selector.select(entry.registration);
    if (!ignore) continue;
    entry.registration.ignore = *ignore;
    // Until the first entry is dropped, source and target are the same object, and the check
    // avoids a self-move.
    if (&selected[kept] != &entry) selected[kept] = std::move(entry);
    ++kept;
  }
  selected.resize(kept);
  return selected;
}

}  // namespace vorn::runner
