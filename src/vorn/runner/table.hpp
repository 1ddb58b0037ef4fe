// Table-driven and typed tests: one body, many tests.
//
//   VORN_TEST_TABLE(area_by_side, (int side, std::uint64_t expected),
//                   (1, 1),
//                   (2, 4),
//                   (large)(1 << 16, std::uint64_t{1} << 32),
//                   vorn::integration) {
//     VORN_ASSERT_EQ(area(square(side)), expected);
//   }
//
//   VORN_TEST_TYPES(empty_by_default, (int, std::string, (std::map<int, int>))) {
//     VORN_ASSERT_EQ(TestType{}, TestType{});
//   }
//
// A table's body is a function of the parameters in its second argument. Each
// row, a parenthesised list of arguments, becomes a test of its own, named
// "{namespaces}::{table}::{label}": the label is the row's index among the
// rows (0, 1, ...), or the text in a row's leading group, as in
// `(large)(...)`. The arguments are converted to the parameters' types (so
// `{1, 2}` makes a `std::vector<int>`), and before the body runs, the test
// prints the values as assertion messages show them, into its captured
// output, where a failure report shows them:
//   row: side = 65536, expected = 4294967296
// Attributes (vorn::ignore, ...) may stand among the rows, unparenthesised;
// they apply to every row.
//
// A typed test's body is a function template of the type `TestType`; each
// type of the list becomes a test named "{namespaces}::{name}::{type}", the
// type as written (a type holding a comma goes in parentheses, which the name
// leaves out). Attributes follow the list.
//
// Each test of a table or typed test is listed, filtered, run, reported and
// discovered like any other. Up to 406 rows or types per macro, attributes
// included (a longer list does not compile: split it).
#pragma once

#include <cstddef>

#include "vorn/rt/diagnostics.hpp"
#include "vorn/rt/repr.hpp"
#include "vorn/rt/text_buffer.hpp"
#include "vorn/rt/traits.hpp"
#include "vorn/runner/test.hpp"

VORN_DETAIL_QUIET_BEGIN

namespace vorn::detail {

// One test of a group (a table's row, a typed test's type): its label, the
// last part of its name (empty for a row's index), and its body.
struct StaticCase {
  const char* label;
  TestBody body;
};

// Adds every case of a group as a test of its own, named
// "{namespaces}{function}::{label}" (the index for an empty label), at the
// group's position; the rest as for `add_test`.
int add_test_group(const void* scope, ScopeForm form, const char* function, const char* file,
                   std::uint32_t line, std::uint32_t column, const StaticCase* cases,
                   std::size_t count);
int add_test_group(const void* scope, ScopeForm form, const char* function, const char* file,
                   std::uint32_t line, std::uint32_t column, const StaticCase* cases,
                   std::size_t count, Attributes attributes);

template <class F>
TestResult adapt_call(const F& call) {
  using R = decltype(call());
  if constexpr (rt::traits::is_void_v<R>) {
    call();
    return TestResult::success();
  } else if constexpr (rt::traits::is_integral_v<R> || rt::traits::is_enum_v<R>) {
    return termination_result(static_cast<long long>(call()));
  } else {
    return termination_result(static_cast<long long>(call().termination_status()));
  }
}

// Prints "row: {name} = {value}, ..." with the parameter names read from
// `parameters`, the parameter list as written ("(int side, int expected)").
void print_row(const char* parameters, const rt::TextBuffer* values, std::size_t count);

template <class Signature>
struct RowCall;

// Converts a row's arguments to the parameters' types, shows them, and calls
// the body with them.
template <class... P>
struct RowCall<void(P...)> {
  static_assert(sizeof...(P) > 0, "VORN_TEST_TABLE: the table's body needs at least one parameter");

  template <class Caller>
  static TestResult run(P... values) {
    rt::TextBuffer shown[sizeof...(P)];
    std::size_t at = 0;
    (rt::repr_into(shown[at++], values), ...);
    print_row(Caller::parameters, shown, sizeof...(P));
    return adapt_call([&]() -> decltype(auto) {
      return Caller::template call<void>(static_cast<P&&>(values)...);
    });
  }
};

template <class Caller, class T>
TestResult adapt_typed() {
  return adapt_call([]() -> decltype(auto) { return Caller::template call<T>(); });
}

}  // namespace vorn::detail

VORN_DETAIL_QUIET_END

#define VORN_DETAIL_UNPAREN(...) __VA_ARGS__
#define VORN_DETAIL_EAT(...)
#define VORN_DETAIL_STRING(...) VORN_DETAIL_STRING_(__VA_ARGS__)
#define VORN_DETAIL_STRING_(...) #__VA_ARGS__

// 1 when `x` starts with a parenthesised group, else 0.
#define VORN_DETAIL_IS_PAREN(x) VORN_DETAIL_IS_PAREN_CHECK(VORN_DETAIL_IS_PAREN_PROBE x)
#define VORN_DETAIL_IS_PAREN_PROBE(...) ~, 1,
#define VORN_DETAIL_IS_PAREN_CHECK(...) VORN_DETAIL_IS_PAREN_SECOND(__VA_ARGS__, 0, ~)
#define VORN_DETAIL_IS_PAREN_SECOND(a, b, ...) b

// `macro(data, x)` for each x of the list, at most 406. The first 64 go down
// a ladder of macros, each expanded once, so a short list costs little; the
// rest (at most 342) go through the recursion below, whose every one of 342
// rescans passes over all it has made so far.
#define VORN_DETAIL_FOR_EACH(macro, data, ...) __VA_OPT__(VORN_DETAIL_E1(macro, data, __VA_ARGS__))
#define VORN_DETAIL_E1(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E2(m, d, __VA_ARGS__))
#define VORN_DETAIL_E2(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E3(m, d, __VA_ARGS__))
#define VORN_DETAIL_E3(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E4(m, d, __VA_ARGS__))
#define VORN_DETAIL_E4(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E5(m, d, __VA_ARGS__))
#define VORN_DETAIL_E5(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E6(m, d, __VA_ARGS__))
#define VORN_DETAIL_E6(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E7(m, d, __VA_ARGS__))
#define VORN_DETAIL_E7(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E8(m, d, __VA_ARGS__))
#define VORN_DETAIL_E8(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E9(m, d, __VA_ARGS__))
#define VORN_DETAIL_E9(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E10(m, d, __VA_ARGS__))
#define VORN_DETAIL_E10(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E11(m, d, __VA_ARGS__))
#define VORN_DETAIL_E11(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E12(m, d, __VA_ARGS__))
#define VORN_DETAIL_E12(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E13(m, d, __VA_ARGS__))
#define VORN_DETAIL_E13(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E14(m, d, __VA_ARGS__))
#define VORN_DETAIL_E14(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E15(m, d, __VA_ARGS__))
#define VORN_DETAIL_E15(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E16(m, d, __VA_ARGS__))
#define VORN_DETAIL_E16(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E17(m, d, __VA_ARGS__))
#define VORN_DETAIL_E17(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E18(m, d, __VA_ARGS__))
#define VORN_DETAIL_E18(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E19(m, d, __VA_ARGS__))
#define VORN_DETAIL_E19(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E20(m, d, __VA_ARGS__))
#define VORN_DETAIL_E20(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E21(m, d, __VA_ARGS__))
#define VORN_DETAIL_E21(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E22(m, d, __VA_ARGS__))
#define VORN_DETAIL_E22(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E23(m, d, __VA_ARGS__))
#define VORN_DETAIL_E23(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E24(m, d, __VA_ARGS__))
#define VORN_DETAIL_E24(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E25(m, d, __VA_ARGS__))
#define VORN_DETAIL_E25(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E26(m, d, __VA_ARGS__))
#define VORN_DETAIL_E26(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E27(m, d, __VA_ARGS__))
#define VORN_DETAIL_E27(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E28(m, d, __VA_ARGS__))
#define VORN_DETAIL_E28(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E29(m, d, __VA_ARGS__))
#define VORN_DETAIL_E29(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E30(m, d, __VA_ARGS__))
#define VORN_DETAIL_E30(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E31(m, d, __VA_ARGS__))
#define VORN_DETAIL_E31(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E32(m, d, __VA_ARGS__))
#define VORN_DETAIL_E32(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E33(m, d, __VA_ARGS__))
#define VORN_DETAIL_E33(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E34(m, d, __VA_ARGS__))
#define VORN_DETAIL_E34(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E35(m, d, __VA_ARGS__))
#define VORN_DETAIL_E35(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E36(m, d, __VA_ARGS__))
#define VORN_DETAIL_E36(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E37(m, d, __VA_ARGS__))
#define VORN_DETAIL_E37(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E38(m, d, __VA_ARGS__))
#define VORN_DETAIL_E38(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E39(m, d, __VA_ARGS__))
#define VORN_DETAIL_E39(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E40(m, d, __VA_ARGS__))
#define VORN_DETAIL_E40(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E41(m, d, __VA_ARGS__))
#define VORN_DETAIL_E41(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E42(m, d, __VA_ARGS__))
#define VORN_DETAIL_E42(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E43(m, d, __VA_ARGS__))
#define VORN_DETAIL_E43(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E44(m, d, __VA_ARGS__))
#define VORN_DETAIL_E44(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E45(m, d, __VA_ARGS__))
#define VORN_DETAIL_E45(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E46(m, d, __VA_ARGS__))
#define VORN_DETAIL_E46(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E47(m, d, __VA_ARGS__))
#define VORN_DETAIL_E47(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E48(m, d, __VA_ARGS__))
#define VORN_DETAIL_E48(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E49(m, d, __VA_ARGS__))
#define VORN_DETAIL_E49(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E50(m, d, __VA_ARGS__))
#define VORN_DETAIL_E50(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E51(m, d, __VA_ARGS__))
#define VORN_DETAIL_E51(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E52(m, d, __VA_ARGS__))
#define VORN_DETAIL_E52(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E53(m, d, __VA_ARGS__))
#define VORN_DETAIL_E53(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E54(m, d, __VA_ARGS__))
#define VORN_DETAIL_E54(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E55(m, d, __VA_ARGS__))
#define VORN_DETAIL_E55(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E56(m, d, __VA_ARGS__))
#define VORN_DETAIL_E56(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E57(m, d, __VA_ARGS__))
#define VORN_DETAIL_E57(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E58(m, d, __VA_ARGS__))
#define VORN_DETAIL_E58(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E59(m, d, __VA_ARGS__))
#define VORN_DETAIL_E59(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E60(m, d, __VA_ARGS__))
#define VORN_DETAIL_E60(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E61(m, d, __VA_ARGS__))
#define VORN_DETAIL_E61(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E62(m, d, __VA_ARGS__))
#define VORN_DETAIL_E62(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E63(m, d, __VA_ARGS__))
#define VORN_DETAIL_E63(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_E64(m, d, __VA_ARGS__))
#define VORN_DETAIL_E64(m, d, x, ...) m(d, x) __VA_OPT__(VORN_DETAIL_FOR_EACH_LONG(m, d, __VA_ARGS__))

#define VORN_DETAIL_PARENS ()
#define VORN_DETAIL_EXPAND(...) VORN_DETAIL_EXPAND4(VORN_DETAIL_EXPAND4(VORN_DETAIL_EXPAND4(VORN_DETAIL_EXPAND4(__VA_ARGS__))))
#define VORN_DETAIL_EXPAND4(...) VORN_DETAIL_EXPAND3(VORN_DETAIL_EXPAND3(VORN_DETAIL_EXPAND3(VORN_DETAIL_EXPAND3(__VA_ARGS__))))
#define VORN_DETAIL_EXPAND3(...) VORN_DETAIL_EXPAND2(VORN_DETAIL_EXPAND2(VORN_DETAIL_EXPAND2(VORN_DETAIL_EXPAND2(__VA_ARGS__))))
#define VORN_DETAIL_EXPAND2(...) VORN_DETAIL_EXPAND1(VORN_DETAIL_EXPAND1(VORN_DETAIL_EXPAND1(VORN_DETAIL_EXPAND1(__VA_ARGS__))))
#define VORN_DETAIL_EXPAND1(...) __VA_ARGS__
#define VORN_DETAIL_FOR_EACH_LONG(macro, data, ...) \
  VORN_DETAIL_EXPAND(VORN_DETAIL_FOR_EACH_STEP(macro, data, __VA_ARGS__))
#define VORN_DETAIL_FOR_EACH_STEP(macro, data, x, ...) \
  macro(data, x) __VA_OPT__(VORN_DETAIL_FOR_EACH_AGAIN VORN_DETAIL_PARENS(macro, data, __VA_ARGS__))
#define VORN_DETAIL_FOR_EACH_AGAIN() VORN_DETAIL_FOR_EACH_STEP

// A table's arguments: rows start with a parenthesis, attributes do not.
#define VORN_DETAIL_TABLE_ROW(caller, x) VORN_DETAIL_CAT(VORN_DETAIL_TABLE_ROW_, VORN_DETAIL_IS_PAREN(x))(caller, x)
#define VORN_DETAIL_TABLE_ROW_0(caller, x)
#define VORN_DETAIL_TABLE_ROW_1(caller, row) \
  VORN_DETAIL_CAT(VORN_DETAIL_TABLE_ROW_LABELLED_, VORN_DETAIL_IS_PAREN(VORN_DETAIL_EAT row))(caller, row)
#define VORN_DETAIL_TABLE_ROW_LABELLED_0(caller, row) VORN_DETAIL_TABLE_CASE(caller, "", row)
#define VORN_DETAIL_TABLE_ROW_LABELLED_1(caller, row) \
  VORN_DETAIL_TABLE_CASE(caller, VORN_DETAIL_TABLE_LABEL row, VORN_DETAIL_EAT row)
#define VORN_DETAIL_TABLE_LABEL(...) #__VA_ARGS__ VORN_DETAIL_EAT
#define VORN_DETAIL_TABLE_CASE(caller, label, args)                                                   \
  ::vorn::detail::StaticCase{label, +[]() -> ::vorn::TestResult {                                     \
    return ::vorn::detail::RowCall<caller::signature>::template run<caller>(VORN_DETAIL_UNPAREN args); \
  }},
#define VORN_DETAIL_TABLE_ATTR(caller, x) VORN_DETAIL_CAT(VORN_DETAIL_TABLE_ATTR_, VORN_DETAIL_IS_PAREN(x))(x)
#define VORN_DETAIL_TABLE_ATTR_0(x) , x
#define VORN_DETAIL_TABLE_ATTR_1(x)

// A typed test's types: a parenthesised one is unwrapped.
#define VORN_DETAIL_TYPE_CASE(caller, t) VORN_DETAIL_CAT(VORN_DETAIL_TYPE_CASE_, VORN_DETAIL_IS_PAREN(t))(caller, t)
#define VORN_DETAIL_TYPE_CASE_0(caller, t) \
  ::vorn::detail::StaticCase{#t, &::vorn::detail::adapt_typed<caller, t>},
#define VORN_DETAIL_TYPE_CASE_1(caller, t)                      \
  ::vorn::detail::StaticCase{VORN_DETAIL_STRING(VORN_DETAIL_UNPAREN t), \
                             &::vorn::detail::adapt_typed<caller, VORN_DETAIL_UNPAREN t>},

// Registers every case of a group: defines the caller's `vorn_registered`.
// The caller stands in an unnamed namespace, its cases and registration are
// defined in the group's own namespace (see VORN_DETAIL_SITE in test.hpp).
#define VORN_DETAIL_REGISTER_GROUP(...) VORN_DETAIL_REGISTER_GROUP_(__VA_ARGS__)
#define VORN_DETAIL_REGISTER_GROUP_(name, name_offset, ...)                                         \
  VORN_DETAIL_QUIET_BEGIN                                                                           \
  const int VORN_DETAIL_CALLER(name)::vorn_registered = ::vorn::detail::add_test_group( /* NOLINT(cert-err58-cpp) */ \
      VORN_DETAIL_SCOPE_ARGS(vorn_marker_##name), #name, __FILE__,                                   \
      VORN_DETAIL_SITE_LINE(vorn_site_##name), VORN_DETAIL_SITE_NAME_COLUMN(vorn_site_##name, name_offset), \
      VORN_DETAIL_CALLER(name)::vorn_cases, /* NOLINT(cppcoreguidelines-pro-bounds-array-to-pointer-decay,hicpp-no-array-decay) */ \
      sizeof(VORN_DETAIL_CALLER(name)::vorn_cases) / sizeof(VORN_DETAIL_CALLER(name)::vorn_cases[0]) \
          __VA_OPT__(, ::vorn::detail::attributes(__VA_ARGS__)));                                   \
  VORN_DETAIL_QUIET_END

// Declares a table-driven test; the body follows, with the parameters in
// scope. Object-like for the position's sake, as VORN_TEST is (see test.hpp).
#define VORN_TEST_TABLE VORN_DETAIL_SITE VORN_DETAIL_TEST_TABLE
#define VORN_DETAIL_TEST_TABLE(name, params, ...)                                                      \
  vorn_site_##name; /* NOLINT(cppcoreguidelines-avoid-non-const-global-variables) */ \
  }                                                                                                    \
  template <class = void>                                                                              \
  static auto name params;                                                                             \
  VORN_DETAIL_SCOPE_MARKER(VORN_DETAIL_CAT(vorn_marker_, name))                                         \
  namespace {                                                                                          \
  struct VORN_DETAIL_CALLER(name) {                                                                    \
    using signature = void params;                                                                     \
    static constexpr const char* parameters = #params;                                                 \
    template <class D, class... A>                                                                     \
    static auto call(A&&... args) { return name<D>(static_cast<A&&>(args)...); }                       \
    static const ::vorn::detail::StaticCase vorn_cases[]; /* NOLINT(cppcoreguidelines-avoid-c-arrays,hicpp-avoid-c-arrays,modernize-avoid-c-arrays) */ \
    static const int vorn_registered;                                                                  \
  };                                                                                                   \
  }                                                                                                    \
  const ::vorn::detail::StaticCase VORN_DETAIL_CALLER(name)::vorn_cases[] = { /* NOLINT(cert-err58-cpp,cppcoreguidelines-avoid-c-arrays,hicpp-avoid-c-arrays,modernize-avoid-c-arrays) */ \
      VORN_DETAIL_FOR_EACH(VORN_DETAIL_TABLE_ROW, VORN_DETAIL_CALLER(name), __VA_ARGS__)};             \
  VORN_DETAIL_REGISTER_GROUP(name, VORN_DETAIL_NAME_OFFSET(VORN_TEST_TABLE)                            \
                                 VORN_DETAIL_FOR_EACH(VORN_DETAIL_TABLE_ATTR, ~, __VA_ARGS__))         \
  template <class>                                                                                     \
  static auto name params

// Declares a typed test; the body follows, with the type as `TestType`.
#define VORN_TEST_TYPES VORN_DETAIL_SITE VORN_DETAIL_TEST_TYPES
#define VORN_DETAIL_TEST_TYPES(name, types, ...)                                                       \
  vorn_site_##name; /* NOLINT(cppcoreguidelines-avoid-non-const-global-variables) */ \
  }                                                                                                    \
  template <class TestType>                                                                            \
  static auto name();                                                                                  \
  VORN_DETAIL_SCOPE_MARKER(VORN_DETAIL_CAT(vorn_marker_, name))                                         \
  namespace {                                                                                          \
  struct VORN_DETAIL_CALLER(name) {                                                                    \
    template <class T>                                                                                 \
    static auto call() { return name<T>(); }                                                           \
    static const ::vorn::detail::StaticCase vorn_cases[]; /* NOLINT(cppcoreguidelines-avoid-c-arrays,hicpp-avoid-c-arrays,modernize-avoid-c-arrays) */ \
    static const int vorn_registered;                                                                  \
  };                                                                                                   \
  }                                                                                                    \
  const ::vorn::detail::StaticCase VORN_DETAIL_CALLER(name)::vorn_cases[] = { /* NOLINT(cert-err58-cpp,cppcoreguidelines-avoid-c-arrays,hicpp-avoid-c-arrays,modernize-avoid-c-arrays) */ \
      VORN_DETAIL_FOR_EACH(VORN_DETAIL_TYPE_CASE, VORN_DETAIL_CALLER(name), VORN_DETAIL_UNPAREN types)}; \
  VORN_DETAIL_REGISTER_GROUP(name, VORN_DETAIL_NAME_OFFSET(VORN_TEST_TYPES) __VA_OPT__(, ) __VA_ARGS__) \
  template <class TestType>                                                                            \
  static auto name()
