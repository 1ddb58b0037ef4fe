// The authoring API: how tests and benchmarks are declared.
//
//   #include "vorn/runner/test.hpp"
//
//   namespace geometry::tests {
//
//   VORN_TEST(area_of_unit_square) {
//     VORN_ASSERT_EQ(area(square(1)), 1u);
//   }
//
//   VORN_TEST(rejects_negative_side, vorn::expect_failure("negative side")) {
//     square(-1);
//   }
//
//   VORN_TEST(slow_path, vorn::ignore("needs the GPU runner")) { ... }
//
//   VORN_TEST(exit_status) { return 0; }  // a non-zero status fails the test
//
//   VORN_BENCH(area_many) {               // the handle is called `bencher`
//     bencher.iter([] { return area(square(7)); });
//   }
//
//   }  // namespace geometry::tests
//
// A test's registered name is its enclosing namespaces and its function name
// joined by "::" ("geometry::tests::area_of_unit_square"); anonymous
// namespaces are left out. Its position fields point at the function name, so
// write the name right after the opening parenthesis.
//
// Attributes, in any order after the name:
//   vorn::ignore                   skipped unless ignored tests are asked for
//   vorn::ignore("reason")         the same, with a reason shown in reports
//   vorn::expect_failure           the test passes only if its body fails
//   vorn::expect_failure("text")   ... with a failure message containing "text"
//   vorn::integration, vorn::documentation, vorn::unknown_kind
//                                  the test's kind (default: unit)
//   vorn::timeout(seconds)         fails the test still running after that
//                                  long (see VORN_TEST_TIMEOUT)
//
// A test body returns nothing, or a termination value: an integer status, or
// a type with a `termination_status()` member. A status other than 0 fails
// the test.
#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include "vorn/rt/assert.hpp"
#include "vorn/rt/checked.hpp"
#include "vorn/rt/macro_location.hpp"
#include "vorn/runner/bencher.hpp"
#include "vorn/runner/registration.hpp"

namespace vorn {

struct IgnoreAttr {
  std::optional<std::string_view> message;
  constexpr IgnoreAttr operator()(std::string_view reason) const { return {reason}; }
  constexpr void apply(TestRegistration& r) const {
    r.ignore = true;
    r.ignore_message = message;
  }
};
inline constexpr IgnoreAttr ignore{};

struct ExpectFailureAttr {
  ExpectFailure expect = ExpectFailure::any();
  constexpr ExpectFailureAttr operator()(std::string_view substring) const {
    return {ExpectFailure::containing(substring)};
  }
  constexpr void apply(TestRegistration& r) const { r.expect_failure = expect; }
};
inline constexpr ExpectFailureAttr expect_failure{};

struct KindAttr {
  TestKind kind;
  constexpr void apply(TestRegistration& r) const { r.kind = kind; }
};
inline constexpr KindAttr integration{TestKind::Integration};

struct TimeoutAttr {
  std::uint32_t seconds;
  constexpr void apply(TestRegistration& r) const { r.timeout_seconds = seconds; }
};
// The test fails once it has run this many seconds (at least 1), whatever
// VORN_TEST_TIMEOUT says; its thread is then abandoned, not stopped.
constexpr TimeoutAttr timeout(std::uint32_t seconds) { return {seconds < 1 ? 1 : seconds}; }
inline constexpr KindAttr documentation{TestKind::Documentation};
inline constexpr KindAttr unknown_kind{TestKind::Unknown};

namespace detail {

// The status a termination value reports.
template <class T>
long long termination_status(const T& value) {
  if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) return static_cast<long long>(value);
  else return static_cast<long long>(value.termination_status());
}

// "the test returned a termination value with a non-zero status code ({code})
// which indicates a failure"
TestResult termination_failure(long long status);

template <class Caller>
TestResult adapt_test() {
  using R = decltype(Caller::template call<void>());
  if constexpr (std::is_void_v<R>) {
    Caller::template call<void>();
    return TestResult::success();
  } else {
    long long status = termination_status(Caller::template call<void>());
    return status == 0 ? TestResult::success() : termination_failure(status);
  }
}

template <class Caller>
TestResult adapt_bench(Bencher& bencher) {
  using R = decltype(Caller::template call<void>(bencher));
  if constexpr (std::is_void_v<R>) {
    Caller::template call<void>(bencher);
    return TestResult::success();
  } else {
    long long status = termination_status(Caller::template call<void>(bencher));
    return status == 0 ? TestResult::success() : termination_failure(status);
  }
}

// Where the enclosing namespaces of a macro-made test are read from: the
// marker struct the macro declares beside the test (see `VORN_DETAIL_CALLER`)
// names them, in the form `scope()` gives.
enum class ScopeForm : std::uint8_t {
  Mangled,    // the marker's mangled name, `typeid(...).name()`
  Signature,  // `__PRETTY_FUNCTION__` of `scope()` (no RTTI)
};

// The description a macro makes of one test, built entirely at compile time
// so that a file with thousands of tests needs no per-test initialisation
// code beyond one call of `add_test`.
struct StaticTest {
  const char* (*scope)();
  ScopeForm scope_form;
  std::string_view caller;  // the marker struct's name
  std::string_view function;
  const char* file;
  // Where the macro's name stands, and the bytes from there to the test's
  // name.
  std::uint32_t line;
  std::uint32_t column;
  std::uint32_t name_offset;
  TestEntry entry;  // `registration.name` is filled in by `add_test`
};

// The line and column of a macro's name, carried in a type so that the
// declaration holding them can start before the macro's arguments are read
// (see the test macros below).
template <std::uint_least32_t Line, std::uint_least32_t Column>
struct MacroSite {
  static constexpr std::uint32_t line = Line;
  static constexpr std::uint32_t column = Column;
};

template <class Caller, class Site, class... Attrs>
constexpr StaticTest make_static_test(std::string_view caller, std::string_view function,
                                      const char* file, std::uint32_t name_offset, TestBody test,
                                      BenchBody bench, const Attrs&... attrs) {
  StaticTest t{&Caller::scope, Caller::scope_form, caller,   function,
               file,           Site::line,         Site::column, name_offset,
               TestEntry{{}, test, bench}};
  (attrs.apply(t.entry.registration), ...);
  return t;
}

// Adds a macro-made test to the process-wide table (during static
// initialisation); the table keeps its own copy.
int add_test(const StaticTest& test);

}  // namespace detail

// Adds a hand-made entry to the process-wide table, as the macros do; any
// name will do. The table keeps its own copy of the name; the other texts of
// the registration must live as long as the process. Call it before the
// program entry reads the table (from a static initialiser, say).
void register_test(const TestEntry& entry);

// Every entry registered through the macros, sorted by name. The first call
// sorts; the table does not change afterwards.
struct RegisteredTests {
  const TestEntry* const* data;
  std::size_t size;
};
RegisteredTests registered_tests();

}  // namespace vorn

// The marker struct declared beside each test; the registry finds the test's
// namespaces around this name.
#define VORN_DETAIL_CALLER(name) VORN_DETAIL_CALLER_(name)
#define VORN_DETAIL_CALLER_(name) vorn_caller_##name
#define VORN_DETAIL_TEXT(...) VORN_DETAIL_TEXT_(__VA_ARGS__)
#define VORN_DETAIL_TEXT_(...) #__VA_ARGS__
#if defined(__GXX_RTTI) || defined(__cpp_rtti)
// The marker's `scope()` and `scope_form`. Both compilers mangle a name
// alike, where the text of a function's signature differs between them
// (Clang writes "(anonymous namespace)" and leaves inline namespaces out), so
// the mangled name is read wherever there is one.
#define VORN_DETAIL_SCOPE(caller) \
  static const char* scope() { return typeid(caller).name(); } \
  static constexpr ::vorn::detail::ScopeForm scope_form = ::vorn::detail::ScopeForm::Mangled;
#else
#define VORN_DETAIL_SCOPE(caller) \
  static const char* scope() { return __PRETTY_FUNCTION__; } \
  static constexpr ::vorn::detail::ScopeForm scope_form = ::vorn::detail::ScopeForm::Signature;
#endif

// The test's name follows the macro's name and its opening parenthesis.
#define VORN_DETAIL_NAME_OFFSET(macro) static_cast<std::uint32_t>(sizeof(#macro "(") - 1)

// The test macros are object-like, so that the recorded position is that of
// the macro's name with either compiler (see vorn/rt/macro_location.hpp):
// the first part declares the site, whose type holds that position, and the
// helper after it takes the name and the attributes.
#define VORN_DETAIL_SITE                                                                 \
  [[maybe_unused]] static constexpr ::vorn::detail::MacroSite<VORN_DETAIL_HERE.line(), \
                                                              VORN_DETAIL_HERE.column()>

#define VORN_DETAIL_REGISTER(name, name_offset, test_fn, bench_fn, ...)                         \
  namespace {                                                                                   \
  constexpr ::vorn::detail::StaticTest vorn_static_##name =                                     \
      ::vorn::detail::make_static_test<VORN_DETAIL_CALLER(name), decltype(vorn_site_##name)>(   \
          VORN_DETAIL_TEXT(VORN_DETAIL_CALLER(name)), #name, VORN_DETAIL_HERE.file_name(),      \
          name_offset, test_fn, bench_fn __VA_OPT__(, ) __VA_ARGS__);                           \
  [[maybe_unused]] const int vorn_registered_##name =                                           \
      ::vorn::detail::add_test(vorn_static_##name);                                             \
  }

// Declares and registers a test; the function body follows.
#define VORN_TEST VORN_DETAIL_SITE VORN_DETAIL_TEST
#define VORN_DETAIL_TEST(name, ...)                                                         \
  vorn_site_##name{};                                                                       \
  template <class = void>                                                                   \
  static auto name();                                                                       \
  namespace {                                                                               \
  struct VORN_DETAIL_CALLER(name) {                                                         \
    VORN_DETAIL_SCOPE(VORN_DETAIL_CALLER(name))                                             \
    template <class D>                                                                      \
    static auto call() { return name<D>(); }                                                \
  };                                                                                        \
  }                                                                                         \
  VORN_DETAIL_REGISTER(name, VORN_DETAIL_NAME_OFFSET(VORN_TEST),                            \
                       &::vorn::detail::adapt_test<VORN_DETAIL_CALLER(name)>,               \
                       nullptr __VA_OPT__(, ) __VA_ARGS__)                                  \
  template <class>                                                                          \
  static auto name()

// Declares and registers a benchmark; the body follows and receives the
// handle as `bencher`.
#define VORN_BENCH VORN_DETAIL_SITE VORN_DETAIL_BENCH
#define VORN_DETAIL_BENCH(name, ...)                                                         \
  vorn_site_##name{};                                                                        \
  template <class = void>                                                                    \
  static auto name(::vorn::Bencher& bencher);                                                \
  namespace {                                                                                \
  struct VORN_DETAIL_CALLER(name) {                                                          \
    VORN_DETAIL_SCOPE(VORN_DETAIL_CALLER(name))                                              \
    template <class D>                                                                       \
    static auto call(::vorn::Bencher& bencher) { return name<D>(bencher); }                  \
  };                                                                                         \
  }                                                                                          \
  VORN_DETAIL_REGISTER(name, VORN_DETAIL_NAME_OFFSET(VORN_BENCH), nullptr,                   \
                       &::vorn::detail::adapt_bench<VORN_DETAIL_CALLER(name)> __VA_OPT__(, ) \
                           __VA_ARGS__)                                                      \
  template <class>                                                                           \
  static auto name([[maybe_unused]] ::vorn::Bencher& bencher)
