// The process-wide table: the tests the macros registered, kept as the
// registering code handed them over, and the hand-made entries; on the first
// request for the table, every test becomes one `TestEntry`, named, sorted.
#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "vorn/rt/symbols.hpp"
#include "vorn/runner/registration.hpp"
#include "vorn/runner/table.hpp"
#include "vorn/runner/test.hpp"

namespace vorn {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Asks for transparent huge pages over the whole 2 MiB pages of a block that
// has not been touched yet; a hint, which may go unheeded.
void advise_huge_pages(void* data, std::size_t size) {
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHugePage - 1);
  if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Fresh memory for a large table, a mapping of its own that starts on a
// 2 MiB boundary and is advised for transparent huge pages: on this kind of
// machine the kernel fills a huge page four to five times faster per byte
// than 4 KiB pages, and a table of 100,000 tests is thousands of those. The
// block reads as zeros until written; `size` is rounded up to whole huge
// pages. Null when no mapping can be had.
void* map_huge(std::size_t size) {
  size = (size + kHugePage - 1) & ~(kHugePage - 1);
  void* mapped = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto base = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (base + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned != base) (void)munmap(mapped, aligned - base);
  const std::uintptr_t end = base + size + kHugePage;
  if (end != aligned + size) (void)munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
  (void)madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void unmap_huge(void* block, std::size_t size) {
  (void)munmap(block, (size + kHugePage - 1) & ~(kHugePage - 1));
}

// An allocator on such blocks for what is 1 MiB or more, on the heap below.
template <class T>
struct HugeAllocator {
  using value_type = T;
  HugeAllocator() = default;
  template <class U>
  HugeAllocator(const HugeAllocator<U>&) {}

  static bool mapped(std::size_t n) { return n * sizeof(T) >= kHugePage / 2; }
  T* allocate(std::size_t n) {
    if (!mapped(n)) return static_cast<T*>(::operator new(n * sizeof(T)));
    void* block = map_huge(n * sizeof(T));
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* p, std::size_t n) {
    if (!mapped(n)) ::operator delete(p);
    else unmap_huge(p, n * sizeof(T));
  }
  template <class U>
  bool operator==(const HugeAllocator<U>&) const { return true; }
};

// The text that holds the names of the macro-made tests, one after another.
using NameText = std::basic_string<char, std::char_traits<char>, HugeAllocator<char>>;

// The scratch tables of making the list, in one block: zeroed, on huge
// pages when large.
class Scratch {
 public:
  explicit Scratch(std::size_t bytes) : size_(bytes) {
    if (bytes >= kHugePage / 2) block_ = map_huge(bytes);
    mapped_ = block_ != nullptr;
    if (!mapped_) block_ = std::calloc(1, bytes == 0 ? 1 : bytes);
    if (block_ == nullptr) throw std::bad_alloc();
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    if (mapped_) unmap_huge(block_, size_);
    else std::free(block_);
  }

  // `count` zeroed elements; the block must have room (the sizes asked for
  // add up to the constructor's), and larger elements are taken first.
  template <class T>
  std::span<T> take(std::size_t count) {
    T* at = reinterpret_cast<T*>(static_cast<char*>(block_) + used_);
    used_ += count * sizeof(T);
    return {at, count};
  }

 private:
  void* block_ = nullptr;
  std::size_t size_;
  std::size_t used_ = 0;
  bool mapped_ = false;
};

// A macro-made test as its registration gave it. What few tests have (a
// group's case, attributes) is kept beside, in `Extra`.
struct MacroTest {
  const void* scope;
  const char* function;
  const char* file;
  void* body;  // a TestBody, or a BenchBody when `bench`
  std::uint32_t line;
  std::uint32_t column;
  std::uint32_t extra;  // index into `Registry::extras`, or kNoExtra
  detail::ScopeForm form;
  bool bench;
};

constexpr std::uint32_t kNoExtra = 0xffffffff;

struct Extra {
  detail::Attributes attributes;
  const char* label;  // a group's case: its label ("" for the index); else null
  std::uint32_t index;
};

// A hand-made entry with the storage of its name.
struct HandMade {
  std::string name;
  TestEntry entry;
};

// Storage for the tests registered during static initialisation, of a
// trivially copyable `T`.
template <class T>
class Store {
 public:
  void push_back(const T& value) {
    if (size_ == capacity_) grow();
    data_[size_++] = value;
  }
  std::size_t size() const { return size_; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

 private:
  // The first ten thousand or so tests live on the heap; a store that
  // outgrows 512 KiB moves once into a reservation of address space on huge
  // pages, large enough for millions of tests, which is touched only as far
  // as tests arrive. (A reservation outgrown is replaced by one twice as
  // large; only the mapping can fail, and then the heap serves as before.)
  static constexpr std::size_t kOnHeap = std::size_t{512} << 10;
  static constexpr std::size_t kReservation = std::size_t{256} << 20;

  void grow() {
    const std::size_t capacity = capacity_ == 0 ? 1024 : capacity_ * 2;
    const std::size_t bytes = capacity * sizeof(T);
    if (bytes > kOnHeap) {
      const std::size_t reserved = std::max(bytes, reserved_ == 0 ? kReservation : 2 * reserved_);
      if (void* block = map_huge(reserved)) {
        if (size_ != 0) std::memcpy(block, static_cast<void*>(data_), size_ * sizeof(T));
        if (reserved_ != 0) unmap_huge(data_, reserved_);
        else std::free(data_);
        data_ = static_cast<T*>(block);
        reserved_ = reserved;
        capacity_ = reserved / sizeof(T);
        return;
      }
      if (reserved_ != 0) std::abort();  // a reservation of hundreds of MiB outgrown
    }
    T* data = static_cast<T*>(std::realloc(static_cast<void*>(data_), bytes));
    if (data == nullptr) std::abort();
    data_ = data;
    capacity_ = capacity;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t reserved_ = 0;  // the reservation's size; 0 while on the heap
};

struct Registry {
  Store<MacroTest> macro_tests;
  std::vector<Extra> extras;
  std::deque<HandMade> hand_made;  // stable addresses
  // The table `registered_tests` gives, made on first request.
  bool built = false;
  NameText names;
  std::vector<TestEntry> entries;
  std::vector<const TestEntry*> sorted;
};

// Constructed on first use: registrars run during static initialisation, in
// an order across files that nobody controls.
Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

constexpr std::size_t npos = std::string_view::npos;

bool is_identifier_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The namespaces around the marker `caller` in a qualified name as a compiler
// writes it, as "a::b::" (anonymous namespaces left out): a signature such as
// "static const char* a::b::{anonymous}::vorn_caller_f::scope()", or a
// demangled name such as "a::b::(anonymous namespace)::vorn_caller_f". The
// parts are read backwards from the marker, so that a return type before them
// is never taken for one; an ABI tag ("v1[abi:x]") adds nothing to the name.
std::string namespaces_from_text(std::string_view text, std::string_view caller) {
  std::size_t at = text.size();
  for (;;) {
    at = at == 0 ? npos : text.rfind(caller, at - 1);
    if (at == npos) return {};
    const std::size_t after = at + caller.size();
    if ((at == 0 || !is_identifier_byte(text[at - 1])) &&
        (after == text.size() || !is_identifier_byte(text[after])))
      break;
  }
  std::vector<std::string_view> parts;
  while (at >= 2 && text.substr(at - 2, 2) == "::") {
    std::size_t stop = at - 2;  // just past the part
    if (stop > 0 && text[stop - 1] == ']') {
      stop = text.rfind('[', stop - 1);
      if (stop == npos) break;
    }
    std::size_t first = stop;
    if (first > 0 && (text[first - 1] == '}' || text[first - 1] == ')')) {
      first = text.rfind(text[first - 1] == '}' ? '{' : '(', first - 1);
      if (first == npos) break;
    } else {
      while (first > 0 && is_identifier_byte(text[first - 1])) --first;
    }
    if (first == stop) break;
    parts.push_back(text.substr(first, stop - first));
    at = first;
  }
  std::string out;
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    if (*part == "{anonymous}" || *part == "(anonymous namespace)") continue;
    out.append(*part);
    out.append("::");
  }
  return out;
}

// The same from the marker's mangled name, such as
// "N1a1b12_GLOBAL__N_113vorn_caller_fE": a nested name whose parts are each
// a length in decimal and that many bytes, the last the marker,
// "_GLOBAL__N_1" standing for an anonymous namespace and an ABI tag
// ("B5cxx11") adding nothing. A name in any other form is read from the
// demangler's text.
std::string namespaces_from_mangled(const char* name) {
  std::string_view rest = name;
  const bool nested = rest.starts_with('N');
  if (nested) rest.remove_prefix(1);
  std::string out;
  std::string_view last;
  while (!rest.empty() && rest != "E") {
    const bool tag = rest.front() == 'B';
    if (tag) rest.remove_prefix(1);
    std::size_t digits = 0;
    std::size_t length = 0;
    while (digits < rest.size() && digits < 6 && rest[digits] >= '0' && rest[digits] <= '9')
      length = length * 10 + static_cast<std::size_t>(rest[digits++] - '0');
    if (digits == 0 || length > rest.size() - digits) {
      last = {};
      break;
    }
    const std::string_view part = rest.substr(digits, length);
    rest.remove_prefix(digits + length);
    if (tag) continue;
    if (!last.empty() && !last.starts_with("_GLOBAL__N")) {
      out.append(last);
      out.append("::");
    }
    last = part;
  }
  if (!last.empty() && rest == (nested ? "E" : "")) return out;
  const std::string text = rt::demangle(name);
  std::size_t first = text.size();
  while (first > 0 && is_identifier_byte(text[first - 1])) --first;
  return namespaces_from_text(text, std::string_view(text).substr(first));
}

// The text around a macro-made test's marker, and the marker's name: the
// namespaces are read from the first, which tests of one namespace share.
struct ScopeText {
  std::string_view around;
  std::string_view marker;
};

ScopeText scope_text(const void* scope, detail::ScopeForm form) {
  if (form == detail::ScopeForm::Mangled) {
    // "N1a1b12_GLOBAL__N_113vorn_caller_fE": the marker is the last part, each
    // part a length in decimal and that many bytes.
    const std::string_view name = static_cast<const std::type_info*>(scope)->name();
    std::size_t at = name.starts_with('N') ? 1 : 0;
    std::size_t last = at;
    std::string_view marker;
    while (at < name.size() && name[at] != 'E') {
      const std::size_t start = at;
      if (name[at] == 'B') ++at;
      std::size_t length = 0;
      const std::size_t digits = at;
      while (at < name.size() && at - digits < 6 && name[at] >= '0' && name[at] <= '9')
        length = length * 10 + static_cast<std::size_t>(name[at++] - '0');
      if (at == digits || length > name.size() - at) return {name, {}};
      if (name[start] != 'B') {
        last = start;
        marker = name.substr(at, length);
      }
      at += length;
    }
    return {name.substr(0, last), marker};
  }
  // "static consteval const char* a::b::{anonymous}::vorn_caller_f::scope()":
  // the marker is the part before the function's own name.
  std::string_view text = static_cast<const char*>(scope);
  const std::size_t own = text.rfind("::scope(");
  if (own == npos) return {text, {}};
  text = text.substr(0, own);
  std::size_t first = text.size();
  while (first > 0 && is_identifier_byte(text[first - 1])) --first;
  return {text.substr(0, first), text.substr(first)};
}

// The namespaces around a macro-made test, as "a::b::".
std::string enclosing_namespaces(const void* scope, detail::ScopeForm form) {
  if (form == detail::ScopeForm::Mangled)
    return namespaces_from_mangled(static_cast<const std::type_info*>(scope)->name());
  const ScopeText text = scope_text(scope, form);
  if (text.marker.empty()) return {};
  return namespaces_from_text(std::string(text.around).append(text.marker), text.marker);
}

// "at {source_path}:{line}:{column}" of the test's name, for a message that
// names where a test was registered.
std::string position_of(const TestRegistration& r) {
  if (r.source_path.empty()) return "at an unknown position";
  return "at " + std::string(r.source_path) + ":" + std::to_string(r.start_line) + ":" +
         std::to_string(r.start_col);
}

// Fills `entry` from a macro-made test, its name left out. The position
// spans the name written there: the last part of `function` (a fixture's
// test is "{fixture}::{name}").
void fill_entry(TestEntry& entry, const MacroTest& test, const Extra* extra) {
  TestRegistration& reg = entry.registration;
  if (extra != nullptr) {
    const detail::Attributes& a = extra->attributes;
    reg.ignore = (a.flags & detail::Attributes::Ignored) != 0;
    if (a.ignore_message != nullptr) reg.ignore_message = std::string_view(a.ignore_message);
    if ((a.flags & detail::Attributes::FailureExpected) != 0)
      reg.expect_failure = a.failure_text == nullptr ? ExpectFailure::any()
                                                     : ExpectFailure::containing(a.failure_text);
    reg.kind = a.kind;
    reg.timeout_seconds = a.timeout_seconds;
    if ((a.flags & detail::Attributes::Serial) != 0)
      reg.serial = a.serial_group == nullptr ? Serial::alone() : Serial::in_group(a.serial_group);
  }
  reg.source_path = test.file;
  reg.start_line = reg.end_line = test.line;
  reg.start_col = test.column;
  const std::string_view function = test.function;
  const std::size_t last = function.rfind("::");
  const std::size_t written = last == npos ? function.size() : function.size() - last - 2;
  // Column 0: the compiler knew none (GCC, past column 4096), for either end.
  reg.end_col = reg.start_col == 0 ? 0 : reg.start_col + static_cast<std::uint32_t>(written);
  if (test.bench) entry.bench = reinterpret_cast<BenchBody>(test.body);
  else entry.test = reinterpret_cast<TestBody>(test.body);
}

// The name's last part for a group's case: "::{label}", or "::{index}";
// nothing for another test. `case_size` is its length, `write_case` writes
// it at `out` and returns the end.
std::size_t case_size(const Extra* extra) {
  if (extra == nullptr || extra->label == nullptr) return 0;
  if (*extra->label != '\0') return 2 + std::strlen(extra->label);
  char digits[16];
  return 2 + static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, extra->index).ptr - digits);
}

char* write_case(char* out, const Extra* extra) {
  if (extra == nullptr || extra->label == nullptr) return out;
  *out++ = ':';
  *out++ = ':';
  if (*extra->label != '\0') {
    const std::size_t size = std::strlen(extra->label);
    std::memcpy(out, extra->label, size);
    return out + size;
  }
  return std::to_chars(out, out + 16, extra->index).ptr;
}

// Sorts by name, stable, in the time of a check when the tests already are
// in order (each file registers its own in the order written, often sorted):
// ascending runs are found and merged pairwise. `compare(a, b)` is negative,
// zero or positive as `a` sorts before, with or after `b`. True when the
// check alone proved the items in strictly ascending order: then no two are
// equal either.
template <class Items, class Compare>
bool sort_runs(Items& items, Compare compare) {
  std::vector<std::size_t> runs{0};
  bool strict = true;
  for (std::size_t i = 1; i < items.size(); ++i) {
    const int order = compare(items[i - 1], items[i]);
    if (order > 0) runs.push_back(i);
    else if (order == 0) strict = false;
  }
  runs.push_back(items.size());
  strict = strict && runs.size() == 2;
  const auto less = [&](const auto& a, const auto& b) { return compare(a, b) < 0; };
  while (runs.size() > 2) {
    std::vector<std::size_t> merged{0};
    for (std::size_t r = 0; r + 2 < runs.size(); r += 2) {
      std::inplace_merge(items.begin() + static_cast<std::ptrdiff_t>(runs[r]),
                         items.begin() + static_cast<std::ptrdiff_t>(runs[r + 1]),
                         items.begin() + static_cast<std::ptrdiff_t>(runs[r + 2]), less);
      merged.push_back(runs[r + 2]);
    }
    if (runs.size() % 2 == 0) merged.push_back(runs.back());
    runs = std::move(merged);
  }
  return strict;
}

// Stops the process when two tests share a name: `name` gives the names in
// sorted order, `entry` the whole entry of one, for the message.
template <class Name, class Entry>
void refuse_duplicates(std::size_t count, Name name, Entry entry) {
  for (std::size_t i = 1; i < count; ++i) {
    if (name(i - 1) != name(i)) continue;
    const TestEntry first = entry(i - 1);
    const TestEntry second = entry(i);
    const std::string message = "error: the test name '" + std::string(first.registration.name) +
                                "' is registered twice: " + position_of(first.registration) +
                                " and " + position_of(second.registration) + "\n";
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::exit(101);
  }
}

// Whether a test's marker stands in the namespaces of `last`: its text is
// `last.around`, a marker's name and, in a signature, "::scope()". Done for
// every test, so with the library's block operations.
bool same_scope(const MacroTest& test, const ScopeText& last) {
  if (test.form != detail::ScopeForm::Signature) {
    const ScopeText text = scope_text(test.scope, test.form);
    return !text.marker.empty() && text.around == last.around;
  }
  // The marker is a name the macro made: no ':' in it.
  const char* text = static_cast<const char*>(test.scope);
  const std::size_t size = std::strlen(text);
  constexpr std::string_view kOwn = "::scope()";
  const std::size_t around = last.around.size();
  if (last.marker.empty() || size <= around + kOwn.size()) return false;
  return std::memcmp(text, last.around.data(), around) == 0 &&
         std::memcmp(text + size - kOwn.size(), kOwn.data(), kOwn.size()) == 0 &&
         std::memchr(text + around, ':', size - kOwn.size() - around) == nullptr;
}

// Every registered test that `check` accepts as an entry, sorted by name,
// the macro-made tests' names written into `names` (which must not change
// while the entries live): `begin(accepted)` is called once, then `emit` with
// each entry in turn until it returns false. Names are made and checked for
// duplicates for all; only the accepted become entries, so that a run of a
// few among many pays for the few. The namespaces are read once for each run
// of tests that share them (a file's tests in one namespace). The result is
// how many were not accepted.
template <class Begin, class Emit>
std::size_t each_entry(const Registry& r, NameText& names, runner::NameCheck check, Begin begin,
                       Emit emit, std::size_t* benchmark_name_width = nullptr) {
  const std::size_t count = r.macro_tests.size();
  std::vector<std::string> namespaces;
  const std::size_t listed = count + r.hand_made.size();
  Scratch scratch(count * (sizeof(std::pair<std::uint32_t, std::uint32_t>) + 2 * sizeof(std::uint32_t)) +
                  listed * sizeof(std::uint32_t));
  const std::span<std::pair<std::uint32_t, std::uint32_t>> spans =
      scratch.take<std::pair<std::uint32_t, std::uint32_t>>(count);
  const std::span<std::uint32_t> namespace_of = scratch.take<std::uint32_t>(count);
  const std::span<std::uint32_t> function_size = scratch.take<std::uint32_t>(count);
  std::span<std::uint32_t> order = scratch.take<std::uint32_t>(listed);
  std::size_t total = 0;
  ScopeText last{};
  for (std::size_t i = 0; i < count; ++i) {
    const MacroTest& test = r.macro_tests[i];
    if (namespaces.empty() || !same_scope(test, last)) {
      last = scope_text(test.scope, test.form);
      namespaces.push_back(enclosing_namespaces(test.scope, test.form));
    }
    namespace_of[i] = static_cast<std::uint32_t>(namespaces.size() - 1);
    function_size[i] = static_cast<std::uint32_t>(std::strlen(test.function));
    total += namespaces.back().size() + function_size[i] +
             case_size(test.extra == kNoExtra ? nullptr : &r.extras[test.extra]);
  }
  // Sized once and written in place: each name is its namespaces, its
  // function's name and its case, copied straight to where it belongs.
  names.assign(total, '\0');
  char* const text = names.data();
  char* at = text;
  for (std::size_t i = 0; i < count; ++i) {
    const MacroTest& test = r.macro_tests[i];
    char* const begin = at;
    const std::string& space = namespaces[namespace_of[i]];
    std::memcpy(at, space.data(), space.size());
    at += space.size();
    std::memcpy(at, test.function, function_size[i]);
    at += function_size[i];
    at = write_case(at, test.extra == kNoExtra ? nullptr : &r.extras[test.extra]);
    spans[i] = {static_cast<std::uint32_t>(begin - text), static_cast<std::uint32_t>(at - begin)};
  }
  const std::string_view all = names;
  const auto name_of = [&](std::uint32_t i) {
    if (i < count) return all.substr(spans[i].first, spans[i].second);
    return std::string_view(r.hand_made[i - count].name);
  };
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  const bool distinct = sort_runs(
      order, [&](std::uint32_t a, std::uint32_t b) { return name_of(a).compare(name_of(b)); });

  const auto entry_of = [&](std::uint32_t i) {
    TestEntry entry;
    if (i < count) {
      const MacroTest& test = r.macro_tests[i];
      fill_entry(entry, test, test.extra == kNoExtra ? nullptr : &r.extras[test.extra]);
      entry.registration.name = name_of(i);
    } else {
      entry = r.hand_made[i - count].entry;
    }
    return entry;
  };
  if (!distinct)
    refuse_duplicates(
        order.size(), [&](std::size_t k) { return name_of(order[k]); },
        [&](std::size_t k) { return entry_of(order[k]); });

  // Over every benchmark, accepted or not: the reports pad the names of
  // measured ones to it, whatever the filters.
  if (benchmark_name_width != nullptr) {
    for (std::uint32_t i = 0; i < order.size(); ++i) {
      if (i < count ? r.macro_tests[i].bench : r.hand_made[i - count].entry.is_benchmark())
        *benchmark_name_width = std::max(*benchmark_name_width, name_of(i).size());
    }
  }
  std::size_t accepted = order.size();
  if (check.accepts != nullptr) {
    // Kept in `order` itself, so that an entry is made only for a test that
    // is accepted, into a list no larger than it needs.
    accepted = 0;
    for (const std::uint32_t i : order)
      if (check.accepts(check.context, name_of(i))) order[accepted++] = i;
  }
  begin(accepted);
  for (std::size_t k = 0; k < accepted; ++k)
    if (!emit(entry_of(order[k]))) break;
  return order.size() - accepted;
}

runner::RegisteredEntries make_entries(const Registry& r, NameText& names,
                                       runner::NameCheck check = {}) {
  runner::RegisteredEntries out;
  out.left_out = each_entry(
      r, names, check,
      [&out](std::size_t accepted) {
        out.entries.reserve(accepted);
        advise_huge_pages(out.entries.data(), accepted * sizeof(TestEntry));
      },
      [&out](TestEntry&& entry) {
        out.entries.push_back(std::move(entry));
        return true;
      },
      &out.benchmark_name_width);
  return out;
}

int add(const MacroTest& test, const detail::Attributes* attributes, const char* label,
        std::uint32_t index) {
  Registry& r = registry();
  MacroTest stored = test;
  stored.extra = kNoExtra;
  if (attributes != nullptr || label != nullptr) {
    stored.extra = static_cast<std::uint32_t>(r.extras.size());
    r.extras.push_back({attributes != nullptr ? *attributes : detail::Attributes{}, label, index});
  }
  r.macro_tests.push_back(stored);
  return 0;
}

MacroTest macro_test(const void* scope, detail::ScopeForm form, const char* function,
                     const char* file, std::uint32_t line, std::uint32_t column, TestBody test,
                     BenchBody bench) {
  return {scope,  function, file, test != nullptr ? reinterpret_cast<void*>(test)
                                                  : reinterpret_cast<void*>(bench),
          line,   column,   kNoExtra, form, test == nullptr};
}

}  // namespace

namespace detail {

TestResult termination_failure(long long status) {
  return TestResult::failure("the test returned a termination value with a non-zero status code (" +
                             std::to_string(status) + ") which indicates a failure");
}

// Only ever named in a constant expression, which it ends.
void serial_group_must_have_a_name() {}

int add_test(const void* scope, ScopeForm form, const char* function, const char* file,
             std::uint32_t line, std::uint32_t column, TestBody test, BenchBody bench) {
  return add(macro_test(scope, form, function, file, line, column, test, bench), nullptr, nullptr, 0);
}

int add_test(const void* scope, ScopeForm form, const char* function, const char* file,
             std::uint32_t line, std::uint32_t column, TestBody test, BenchBody bench,
             Attributes attributes) {
  return add(macro_test(scope, form, function, file, line, column, test, bench), &attributes,
             nullptr, 0);
}

int add_test_group(const void* scope, ScopeForm form, const char* function, const char* file,
                   std::uint32_t line, std::uint32_t column, const StaticCase* cases,
                   std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    add(macro_test(scope, form, function, file, line, column, cases[i].body, nullptr), nullptr,
        cases[i].label, static_cast<std::uint32_t>(i));
  return 0;
}

int add_test_group(const void* scope, ScopeForm form, const char* function, const char* file,
                   std::uint32_t line, std::uint32_t column, const StaticCase* cases,
                   std::size_t count, Attributes attributes) {
  for (std::size_t i = 0; i < count; ++i)
    add(macro_test(scope, form, function, file, line, column, cases[i].body, nullptr),
        &attributes, cases[i].label, static_cast<std::uint32_t>(i));
  return 0;
}

}  // namespace detail

void register_test(const TestEntry& entry) {
  Registry& r = registry();
  HandMade& made = r.hand_made.emplace_back();
  made.name = entry.registration.name;
  made.entry = entry;
  made.entry.registration.name = made.name;
  r.built = false;
}

RegisteredTests registered_tests() {
  // Tests may ask for the table from their own threads, several at once.
  static std::mutex building;
  const std::lock_guard<std::mutex> lock(building);
  Registry& r = registry();
  if (!r.built) {
    r.entries = make_entries(r, r.names).entries;
    r.sorted.clear();
    for (const TestEntry& entry : r.entries) r.sorted.push_back(&entry);
    r.built = true;
  }
  return {r.sorted.data(), r.sorted.size()};
}

namespace runner {

namespace {

// Text for the names of one more list of entries. It lives as long as the
// process, as the table's does (never destroyed, so a thread left running at
// exit may still read it), and stays reachable, so that a leak checker sees
// it kept on purpose.
NameText& kept_names() {
  static std::mutex kept_lock;
  static auto* kept = new std::deque<NameText>();
  std::lock_guard<std::mutex> hold(kept_lock);
  return kept->emplace_back();
}

}  // namespace

RegisteredEntries registered_entries(NameCheck check) {
  return make_entries(registry(), kept_names(), check);
}

std::size_t visit_registered_entries(NameCheck check,
                                     bool (*visit)(const void* context, const TestEntry& entry),
                                     const void* context) {
  // The entries live only for their calls, and so may their names.
  NameText names;
  return each_entry(
      registry(), names, check, [](std::size_t) {},
      [visit, context](const TestEntry& entry) { return visit(context, entry); });
}

std::vector<TestEntry> registered_entries() { return registered_entries(NameCheck{}).entries; }

}  // namespace runner

}  // namespace vorn
