// Tests with a fixture: shared set-up and tear-down as a class.
//
//   struct Cart {
//     Cart() : db(open_test_db()) {}            // set-up
//     ~Cart() noexcept(false) { db.check(); }   // tear-down (may fail)
//     Db db;
//     std::vector<Item> items;
//   };
//
//   VORN_TEST_F(Cart, adds_items) {
//     items.push_back(Item{"pen"});
//     VORN_ASSERT_EQ(items.size(), 1u);
//   }
//
// The body is a member function of a class derived from the fixture, so the
// fixture's public and protected members are used directly. For each run of
// the test a fresh fixture is default-constructed on the test's own thread
// before the body, and destroyed after it, also when the body failed. A
// failure raised while constructing or destroying fails the test with its
// message; after a failed body, the body's failure is the test's (the
// tear-down's is still reported in the test's output). A destructor that may
// raise a failure must be declared `noexcept(false)`, as any destructor that
// throws: a noexcept one ends the process instead.
//
// The registered name is the enclosing namespaces, the fixture as written and
// the test's name, joined by "::" ("shop::tests::Cart::adds_items"); its
// position is the test's name, so write `Fixture, name` with one space.
// Attributes follow the name, as for VORN_TEST.
#pragma once

#include <cstdint>

#include "vorn/rt/traits.hpp"
#include "vorn/runner/table.hpp"
#include "vorn/runner/test.hpp"

namespace vorn::detail {

// Makes the fixture, runs the body, destroys the fixture, in that order, on
// the calling thread; see above for which failure wins.
TestResult run_with_fixture(void* (*set_up)(), TestResult (*body)(void*), void (*tear_down)(void*));

// `D` only makes a call depend on the caller's template parameter (see
// VORN_DETAIL_RUNNER).
template <class Test, class D = void>
TestResult adapt_fixture() {
  if constexpr (rt::traits::is_default_constructible_v<Test>) {
    return run_with_fixture([]() -> void* { return new Test(); },
                            [](void* test) {
                              return adapt_call([test]() -> decltype(auto) {
                                return static_cast<Test*>(test)->template vorn_body<void>();
                              });
                            },
                            [](void* test) { delete static_cast<Test*>(test); });
  } else {
    static_assert(rt::traits::is_default_constructible_v<Test>,
                  "VORN_TEST_F: the fixture is not default-constructible; each test makes a fresh "
                  "one before its body, so give the fixture a default constructor (public or "
                  "protected)");
    return TestResult::success();
  }
}

}  // namespace vorn::detail

// The names a fixture's test declares carry its line: two fixtures may each
// have a test of the same name.
#define VORN_DETAIL_FIXTURE_ID(name) VORN_DETAIL_CAT(name##_, __LINE__)
#define VORN_DETAIL_FIXTURE_CALLER(name) VORN_DETAIL_CALLER(VORN_DETAIL_FIXTURE_ID(name))

// Declares and registers a test with a fixture; the body follows. Object-like
// for the position's sake, as VORN_TEST is (see test.hpp).
#define VORN_TEST_F VORN_DETAIL_SITE VORN_DETAIL_TEST_F
#define VORN_DETAIL_TEST_F(fixture, name, ...)                                                        \
  VORN_DETAIL_CAT(vorn_site_, VORN_DETAIL_FIXTURE_ID(name)); /* NOLINT(cppcoreguidelines-avoid-non-const-global-variables) */ \
  }                                                                                                  \
  namespace {                                                                                        \
  struct VORN_DETAIL_CAT(vorn_fixture_, VORN_DETAIL_FIXTURE_ID(name)) : fixture {                    \
    template <class = void>                                                                          \
    auto vorn_body();                                                                                \
  };                                                                                                 \
  }                                                                                                  \
  VORN_DETAIL_RUNNER(VORN_DETAIL_FIXTURE_ID(name), (),                                               \
                     (::vorn::detail::adapt_fixture<                                                \
                         VORN_DETAIL_CAT(vorn_fixture_, VORN_DETAIL_FIXTURE_ID(name)), D>()))        \
  VORN_DETAIL_SCOPE_MARKER(VORN_DETAIL_FIXTURE_CALLER(name))                                         \
  VORN_DETAIL_REGISTER(                                                                              \
      VORN_DETAIL_FIXTURE_ID(name), VORN_DETAIL_CAT(vorn_site_, VORN_DETAIL_FIXTURE_ID(name)),       \
      #fixture "::" #name,                                                                           \
      VORN_DETAIL_NAME_OFFSET(VORN_TEST_F) + static_cast<std::uint32_t>(sizeof(#fixture ", ") - 1),  \
      VORN_DETAIL_RUNNER_FN(VORN_DETAIL_FIXTURE_ID(name)),                                           \
      nullptr __VA_OPT__(, ) __VA_ARGS__)                                                            \
  template <class>                                                                                   \
  auto VORN_DETAIL_CAT(vorn_fixture_, VORN_DETAIL_FIXTURE_ID(name))::vorn_body()
