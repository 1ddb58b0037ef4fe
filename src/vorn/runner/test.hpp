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
//   vorn::serial                   no other test runs beside it
//   vorn::serial("group")          no other test of the group runs beside it
//
// A test body returns nothing, or a termination value: an integer status, or
// a type with a `termination_status()` member. A status other than 0 fails
// the test.
#pragma once

#include <cstdint>

#include "vorn/rt/assert.hpp"
#include "vorn/rt/checked.hpp"
#include "vorn/rt/diagnostics.hpp"
#include "vorn/rt/macro_location.hpp"
#include "vorn/rt/traits.hpp"
#include "vorn/runner/bencher.hpp"
#include "vorn/runner/test_body.hpp"
#include "vorn/runner/test_kind.hpp"
#include "vorn/runner/test_result.hpp"

VORN_DETAIL_QUIET_BEGIN

#if defined(__clang__) && (defined(__GXX_RTTI) || defined(__cpp_rtti))
// `typeid` needs the class declared, not defined; its name is read where the
// definition is (registry.cpp).
namespace std {
class type_info;
}  // namespace std
#endif

namespace vorn {

namespace detail {

// What a test's attributes say, folded at compile time (see `attributes`).
struct Attributes {
  enum : std::uint8_t {
    Ignored = 1,         // vorn::ignore
    FailureExpected = 2, // vorn::expect_failure
    Serial = 4,          // vorn::serial
  };
  const char* ignore_message = nullptr;  // null: no reason given
  const char* failure_text = nullptr;    // null: any failure will do
  const char* serial_group = nullptr;    // null: serial with every test
  std::uint32_t timeout_seconds = 0;
  std::uint8_t flags = 0;
  TestKind kind = TestKind::Unit;
};

template <class... A>
consteval Attributes attributes(const A&... attrs) {
  Attributes folded{};
  (attrs.apply(folded), ...);
  return folded;
}

}  // namespace detail

struct IgnoreAttr {
  const char* message = nullptr;
  constexpr IgnoreAttr operator()(const char* reason) const { return {reason}; }
  constexpr void apply(detail::Attributes& a) const {
    a.flags |= detail::Attributes::Ignored;
    a.ignore_message = message;
  }
};
inline constexpr IgnoreAttr ignore{};

struct ExpectFailureAttr {
  const char* substring = nullptr;
  constexpr ExpectFailureAttr operator()(const char* text) const { return {text}; }
  constexpr void apply(detail::Attributes& a) const {
    a.flags |= detail::Attributes::FailureExpected;
    a.failure_text = substring;
  }
};
inline constexpr ExpectFailureAttr expect_failure{};

struct KindAttr {
  TestKind kind;
  constexpr void apply(detail::Attributes& a) const { a.kind = kind; }
};
inline constexpr KindAttr integration{TestKind::Integration};

struct TimeoutAttr {
  std::uint32_t seconds;
  constexpr void apply(detail::Attributes& a) const { a.timeout_seconds = seconds; }
};
// The test fails once it has run this many seconds (at least 1), whatever
// VORN_TEST_TIMEOUT says; its thread is then abandoned, not stopped.
constexpr TimeoutAttr timeout(std::uint32_t seconds) { return {seconds < 1 ? 1 : seconds}; }

namespace detail {
// Not constexpr: a `vorn::serial("")` reaches it while the attributes are
// folded at compile time, and the build stops here.
void serial_group_must_have_a_name();
}  // namespace detail

struct SerialAttr {
  const char* group = nullptr;
  constexpr SerialAttr operator()(const char* name) const { return {name}; }
  constexpr void apply(detail::Attributes& a) const {
    if (group != nullptr && group[0] == '\0') detail::serial_group_must_have_a_name();
    a.flags |= detail::Attributes::Serial;
    a.serial_group = group;
  }
};
// The test runs with no other test of the run beside it; with a group's
// name, with no other test of that group beside it (it may overlap the
// others). Tests start in the same order either way.
inline constexpr SerialAttr serial{};
inline constexpr KindAttr documentation{TestKind::Documentation};
inline constexpr KindAttr unknown_kind{TestKind::Unknown};

namespace detail {

// "the test returned a termination value with a non-zero status code ({code})
// which indicates a failure"
TestResult termination_failure(long long status);

// Success for a status of 0, else the termination value's failure.
inline TestResult termination_result(long long status) {
  return status == 0 ? TestResult::success() : termination_failure(status);
}

// The status a termination value reports.
template <class T>
long long termination_status(const T& value) {
  if constexpr (rt::traits::is_integral_v<T> || rt::traits::is_enum_v<T>) return static_cast<long long>(value);
  else return static_cast<long long>(value.termination_status());
}

// Calls a test function and turns what it returns into a result. One
// instance serves every test function of a return type.
template <class R>
TestResult run_test(R (*test)()) {
  if constexpr (rt::traits::is_void_v<R>) {
    test();
    return TestResult::success();
  } else {
    return termination_result(termination_status(test()));
  }
}

template <class R>
TestResult run_bench(R (*bench)(Bencher&), Bencher& bencher) {
  if constexpr (rt::traits::is_void_v<R>) {
    bench(bencher);
    return TestResult::success();
  } else {
    return termination_result(termination_status(bench(bencher)));
  }
}

// Where the enclosing namespaces of a macro-made test are read from: the
// marker struct the macros declare beside the test (see
// `VORN_DETAIL_SCOPE_MARKER`) names them.
enum class ScopeForm : std::uint8_t {
  Mangled,    // the marker's type, `typeid(...)`, with its mangled name
  Signature,  // `__PRETTY_FUNCTION__` of the marker's `scope()`
};

// Adds a macro-made test to the process-wide table (during static
// initialisation). Everything arrives as an argument, from code, so that the
// test needs no static record of its own: `scope` gives its namespaces, as a
// `const std::type_info*` or a `const char*` by `form`; `function` the rest of its name (a fixture's test is
// "{fixture}::{name}"), `line` and `column` where that name's last part
// starts in `file`. Exactly one of `test` and `bench` is set; the texts live
// as long as the process (string literals).
int add_test(const void* scope, ScopeForm form, const char* function, const char* file,
             std::uint32_t line, std::uint32_t column, TestBody test, BenchBody bench);
int add_test(const void* scope, ScopeForm form, const char* function, const char* file,
             std::uint32_t line, std::uint32_t column, TestBody test, BenchBody bench,
             Attributes attributes);

}  // namespace detail

}  // namespace vorn

VORN_DETAIL_QUIET_END

// The marker struct declared beside each test without RTTI; the registry
// finds the test's namespaces around its name.
#define VORN_DETAIL_CALLER(name) VORN_DETAIL_CAT(vorn_caller_, name)
#define VORN_DETAIL_CAT(a, b) VORN_DETAIL_CAT_(a, b)
#define VORN_DETAIL_CAT_(a, b) a##b

#if defined(__clang__) && (defined(__GXX_RTTI) || defined(__cpp_rtti))
// Clang's text of a signature may leave an inline namespace out, so with
// Clang the marker's mangled name is read, which both compilers write alike.
#define VORN_DETAIL_SCOPE_MARKER(caller) \
  namespace {                            \
  struct caller {};                      \
  }
#define VORN_DETAIL_SCOPE_ARGS(caller) &typeid(caller), ::vorn::detail::ScopeForm::Mangled
#else
// GCC's text of a signature names every enclosing namespace. Read from a
// string that code refers to, it needs no record of its own.
#define VORN_DETAIL_SCOPE_MARKER(caller)                                  \
  namespace {                                                             \
  struct caller {                                                         \
    static consteval const char* scope() { return __PRETTY_FUNCTION__; } \
  };                                                                      \
  }
#define VORN_DETAIL_SCOPE_ARGS(caller) caller::scope(), ::vorn::detail::ScopeForm::Signature
#endif

// The test's name follows the macro's name and its opening parenthesis.
#define VORN_DETAIL_NAME_OFFSET(macro) static_cast<std::uint32_t>(sizeof(#macro "(") - 1)
// The line and column of a macro's name are carried in the type of the site,
// an array (`char[line][column + 1]`), so that the declaration holding them
// can start before the macro's arguments are read (see the test macros
// below); it is declared, never defined. The column is carried one up: GCC
// gives column 0 (unknown) to a position past column 4096 of its line, and a
// zero extent would leave the line to a division by zero.
#define VORN_DETAIL_SITE_LINE(site) static_cast<std::uint32_t>(sizeof(site) / sizeof(site[0]))
#define VORN_DETAIL_SITE_COLUMN(site) static_cast<std::uint32_t>(sizeof(site[0]) - 1)
// The column of the test's name, `offset` bytes after the macro's; 0 when the
// compiler knows no column for the macro.
#define VORN_DETAIL_SITE_NAME_COLUMN(site, offset) \
  (VORN_DETAIL_SITE_COLUMN(site) == 0 ? 0u : VORN_DETAIL_SITE_COLUMN(site) + (offset))

// The test macros are object-like, so that the recorded position is that of
// the macro's name with either compiler (see vorn/rt/macro_location.hpp):
// the first part declares the site, whose type holds that position, and the
// helper after it takes the name and the attributes.
//
// Every name a test declares but its function's stands in an unnamed
// namespace, or in a class there: GCC resolves a reference to a template (a
// deduction, an instantiation) by saving every name declared so far in each
// named namespace it is parsed in, so a name per test in the test's own
// namespace made a file of many tests quadratic to compile. For the same
// reason the site's type is spelt without a template, and the registration,
// which needs one (the runner below), is parsed in the test's namespace
// rather than in the unnamed one, where every test's helpers are.
//
// clang-tidy reports what a macro writes at the line of the test that uses
// it, where nothing can be changed; the NOLINT comments in these macros (and
// in table.hpp and fixture.hpp) name what they write by design: the site
// declared as an array type, never defined (avoid-c-arrays,
// avoid-non-const-global-variables), and a registration in a static
// initialiser (cert-err58-cpp).
#define VORN_DETAIL_SITE \
  namespace {            \
  [[maybe_unused]] extern decltype(*static_cast<char (*)[VORN_DETAIL_HERE.line()][VORN_DETAIL_HERE.column() + 1]>(nullptr)) // NOLINT(cppcoreguidelines-avoid-c-arrays,hicpp-avoid-c-arrays,modernize-avoid-c-arrays)

// The registration: one call from the file's static initialiser, its
// arguments constants, which defines the runner's `vorn_registered` (see
// VORN_DETAIL_RUNNER). `site` is the declared site, `column` the offset of
// the name from it.
#define VORN_DETAIL_REGISTER(name, site, function, column, test_fn, bench_fn, ...)                \
  VORN_DETAIL_QUIET_BEGIN                                                                         \
  const int VORN_DETAIL_CAT(vorn_runner_, name)::vorn_registered = ::vorn::detail::add_test( /* NOLINT(cert-err58-cpp) */ \
      VORN_DETAIL_SCOPE_ARGS(VORN_DETAIL_CALLER(name)), function, __FILE__,                      \
      VORN_DETAIL_SITE_LINE(site), VORN_DETAIL_SITE_NAME_COLUMN(site, column), test_fn,           \
      bench_fn __VA_OPT__(, ::vorn::detail::attributes(__VA_ARGS__)));                            \
  VORN_DETAIL_QUIET_END

// What a test's registration calls, `vorn_runner_{id}::vorn_run_{id}<void>`,
// whose body (`result`, depending on its template parameter `D`) is
// instantiated at the end of the file, after the test's body; and the
// registration itself, `vorn_registered`. The function's name holds the id,
// so that no test's name can be found in its place.
#define VORN_DETAIL_RUNNER(id, params, result)                                         \
  namespace {                                                                          \
  struct VORN_DETAIL_CAT(vorn_runner_, id) {                                           \
    template <class D>                                                                 \
    static ::vorn::TestResult VORN_DETAIL_CAT(vorn_run_, id) params { return result; } \
    static const int vorn_registered;                                                  \
  };                                                                                   \
  }
#define VORN_DETAIL_RUNNER_FN(id) \
  &VORN_DETAIL_CAT(vorn_runner_, id)::template VORN_DETAIL_CAT(vorn_run_, id)<void>

// Declares and registers a test; the function body follows. The body is a
// template so that its return type is deduced where it is used, after the
// body; the runner turns what it returns into a result.
#define VORN_TEST VORN_DETAIL_SITE VORN_DETAIL_TEST
#define VORN_DETAIL_TEST(name, ...)                                                         \
  vorn_site_##name; /* NOLINT(cppcoreguidelines-avoid-non-const-global-variables) */ \
  }                                                                                         \
  template <class = void>                                                                   \
  static auto name();                                                                       \
  VORN_DETAIL_RUNNER(name, (), ::vorn::detail::run_test(&name<D>))                          \
  VORN_DETAIL_SCOPE_MARKER(VORN_DETAIL_CALLER(name))                                        \
  VORN_DETAIL_REGISTER(name, vorn_site_##name, #name, VORN_DETAIL_NAME_OFFSET(VORN_TEST),   \
                       VORN_DETAIL_RUNNER_FN(name), nullptr __VA_OPT__(, ) __VA_ARGS__)     \
  template <class>                                                                          \
  static auto name()

// Declares and registers a benchmark; the body follows and receives the
// handle as `bencher`.
#define VORN_BENCH VORN_DETAIL_SITE VORN_DETAIL_BENCH
#define VORN_DETAIL_BENCH(name, ...)                                                        \
  vorn_site_##name; /* NOLINT(cppcoreguidelines-avoid-non-const-global-variables) */ \
  }                                                                                         \
  template <class = void>                                                                   \
  static auto name(::vorn::Bencher& bencher);                                               \
  VORN_DETAIL_RUNNER(name, (::vorn::Bencher & bencher),                                     \
                     ::vorn::detail::run_bench(&name<D>, bencher))                          \
  VORN_DETAIL_SCOPE_MARKER(VORN_DETAIL_CALLER(name))                                        \
  VORN_DETAIL_REGISTER(name, vorn_site_##name, #name, VORN_DETAIL_NAME_OFFSET(VORN_BENCH),  \
                       nullptr, VORN_DETAIL_RUNNER_FN(name) __VA_OPT__(, ) __VA_ARGS__)     \
  template <class>                                                                          \
  static auto name([[maybe_unused]] ::vorn::Bencher& bencher)
