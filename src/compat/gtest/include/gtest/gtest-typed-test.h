// Typed tests (TYPED_TEST_SUITE, TYPED_TEST) and type-parameterised tests
// (TYPED_TEST_SUITE_P, TYPED_TEST_P, REGISTER_TYPED_TEST_SUITE_P,
// INSTANTIATE_TYPED_TEST_SUITE_P): one test per type of a testing::Types
// list, "Suite/0.Name" ("Prefix/Suite/0.Name"), or with the index replaced by
// what the suite's name generator gives.
#pragma once

#include <cstddef>
#include <string>
#include <typeinfo>
#include <vector>
#include <utility>

#include "gtest/gtest-printers.h"

// A typed suite's registry of names lives for the process; Clang's
// -Weverything (-Wexit-time-destructors) would report it in every test file
// that includes this.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wexit-time-destructors"
#endif

namespace testing {

// Turns one test body written against a type parameter into a separate TestDescriptor per listed
// type, handed to add_test while static variables are initialised. Lists of types and of tests
// travel as null pointers to empty templates, from which the register functions deduce packs that
// they walk with comma folds. A TYPED_TEST registers itself at once through register_typed, while
// a TYPED_TEST_P only records its name and position in the suite's TypedSuitePState until an
// instantiation calls register_typed_p. The macros of a type-parameterised suite must stand in the
// order state, tests, registered list, instantiation, because each uses what the earlier ones
// declare.
template <class... Ts>
struct Types {};

namespace internal {

// Lets a macro's `types` argument be a bare type as well as a list: TypeList<int>::type is
// Types<int>, while the specialisation below passes Types<int, char> through unchanged instead of
// nesting it.
template <class T>
struct TypeList {
  using type = Types<T>;
};
template <class... Ts>
struct TypeList<Types<Ts...>> {
  using type = Types<Ts...>;
};

// Used when a suite gives no generator. A generator needs this same shape, a static GetName
// template over the type that takes the index, because the register functions call
// GetName<Ts>(index).
struct DefaultNameGenerator {
  template <class T>
  static std::string GetName(int index) {
    return std::to_string(index);
  }
};

// Resolves the optional last macro argument. An empty __VA_ARGS__ makes this NameGeneratorOf<>,
// which picks the default, and a single argument picks the specialisation below.
template <class... Generator>
struct NameGeneratorOf {
  using type = DefaultNameGenerator;
};
template <class Generator>
struct NameGeneratorOf<Generator> {
  using type = Generator;
};

// Carries class templates, not types, so that a whole suite can be passed as one type and each
// test applied to a type later, in register_p_for_type.
template <template <class> class... Tests>
struct Templates {};

// The names in a REGISTER_TYPED_TEST_SUITE_P list ("A, B, C").
std::vector<std::string> split_test_names(const char* names);

// What the check for never-instantiated suites (gtest-param-test.h) needs
// to know of the type-parameterised ones; the checks are added when the run
// starts, after every other test.
bool note_typed_suite_registered(const char* suite, const char* file, int line);
// Returns bool because INSTANTIATE_TYPED_TEST_SUITE_P makes it the left operand of &&: the
// instantiation's tests are registered only if it gives true.
bool note_typed_suite_instantiated(const char* suite);
void add_typed_suite_checks();

// Checks that the REGISTER_TYPED_TEST_SUITE_P list names every TYPED_TEST_P
// of the suite once; a mistake stops the run with an error.
class TypedSuitePState {
 public:
  // Called from the initialiser of a static variable in each TYPED_TEST_P, which is why it returns
  // a value at all.
  bool add_test_name(const char* file, int line, const char* suite, const char* name);
  // `names` is the macro's argument list as text, such as "A, B". REGISTER_TYPED_TEST_SUITE_P goes
  // on to note the suite as registered only when this returns true.
  bool verify_registered(const char* suite, const char* file, int line, const char* names);
  // Where the TYPED_TEST_P `name` stands, which its instantiations report
  // as theirs, as GoogleTest does; `file`:`line` when it is not known.
  std::pair<const char*, int> position_of(const std::string& name, const char* file,
                                          int line) const;

 private:
  // `file` is a bare pointer, so the text must outlive the state; TYPED_TEST_P passes __FILE__, a
  // string literal that lasts for the whole run.
  struct Defined {
    std::string name;
    const char* file;
    int line;
  };
  std::vector<Defined> defined_;
};

// Naming Test<TypeParam> here is what instantiates the test class for this type, so a body that
// does not compile for one listed type breaks the build.
template <template <class> class Test, class TypeParam>
void register_one_typed(const std::string& suite, const char* name, const char* file, int line,
                        bool type_parameterised) {
  (void)type_parameterised;
  TestDescriptor descriptor;
  descriptor.suite = suite;
  // Copied into a std::string, so the caller's `name` need only last for this call;
  // register_p_for_type relies on that when it passes c_str(). `file` below is stored as a pointer
  // and must live on.
  descriptor.name = name;
  descriptor.type_param = type_name_of<TypeParam>();
  // TestInfo::type_param() gives null unless this flag is set, whatever the string holds.
  descriptor.has_type_param = true;
  descriptor.file = file;
  descriptor.line = line;
  // The accessor comes from GTEST_VORN_SUITE_HOOKS_ and returns the hook without running it. It
  // prefers SetUpTestCase when the fixture defines one, else takes SetUpTestSuite.
  descriptor.set_up_suite = Test<TypeParam>::gtest_set_up_suite_();
  descriptor.tear_down_suite = Test<TypeParam>::gtest_tear_down_suite_();
  // Only the factory's address is stored, so no test object is built during registration.
  // `context` stays null, which suits make_test because it ignores its argument.
  descriptor.factory = &make_test<Test<TypeParam>>;
  add_test(std::move(descriptor));
}

// The unnamed Types pointer is null and never read; it is there so that Ts can be deduced. For
// suite "S" and Types<int, char> with the default names, this registers suites "S/0" and "S/1",
// both with the same test name.
template <template <class> class Test, class NameGenerator, class... Ts>
bool register_typed(const char* suite, const char* name, const char* file, int line, Types<Ts...>*) {
  // The comma fold runs left to right, so the index follows the order of the type list.
  int index = 0;
  ((register_one_typed<Test, Ts>(std::string(suite) + "/" +
                                     NameGenerator::template GetName<Ts>(index),
                                 name, file, line, false),
    ++index),
   ...);
  // The value only serves to initialise the macro's static bool, whose initialisation is what
  // makes the call happen.
  return true;
}

// Registers every test of the suite for one type; `suite` already holds the prefix and the type's
// name. The k-th template must match names[k], which holds because both come from the same
// REGISTER_TYPED_TEST_SUITE_P arguments. The subscript is not bounds-checked, so `names` must have
// at least as many entries as Tests.
template <class TypeParam, class NameGenerator, template <class> class... Tests>
void register_p_for_type(const std::string& suite, const std::vector<std::string>& names,
                         const TypedSuitePState& state, const char* file, int line,
                         Templates<Tests...>*) {
  std::size_t k = 0;
  ((register_one_typed<Tests, TypeParam>(suite, names[k].c_str(),
                                         state.position_of(names[k], file, line).first,
                                         state.position_of(names[k], file, line).second, true),
    ++k),
   ...);
}

// Walks the types outside and the tests inside. Prefix "My", suite "S", tests A and B and
// Types<int, char> give My/S/0.A, My/S/0.B, My/S/1.A and My/S/1.B, in that order. An empty prefix
// also drops its slash, leaving "S/0".
template <class AllTests, class NameGenerator, class... Ts>
bool register_typed_p(const char* prefix, const char* suite, const TypedSuitePState& state,
                      const char* file, int line, const char* names, Types<Ts...>*) {
  // Split once per instantiation of this template, on its first call. AllTests is among the
  // template arguments, so suites with different test classes do not share a list.
  static const std::vector<std::string> split = split_test_names(names);
  int index = 0;
  ((register_p_for_type<Ts, NameGenerator>(
        (*prefix ? std::string(prefix) + "/" : std::string()) + suite + "/" +
            NameGenerator::template GetName<Ts>(index),
        split, state, file, line, static_cast<AllTests*>(nullptr)),
    ++index),
   ...);
  return true;
}

}  // namespace internal
}  // namespace testing

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

// TYPED_TEST_SUITE(Suite, Types[, NameGenerator])
#define TYPED_TEST_SUITE(suite, types, ...)                                        \
  using gtest_type_params_##suite##_ = ::testing::internal::TypeList<types>::type; \
  using gtest_type_params_##suite##_NameGenerator =                                \
      ::testing::internal::NameGeneratorOf<__VA_ARGS__>::type
// Takes no parameters itself: the name is replaced first, and the parentheses after it then invoke
// TYPED_TEST_SUITE, so the optional generator passes through too.
#define TYPED_TEST_CASE TYPED_TEST_SUITE

// Needs TYPED_TEST_SUITE for the same suite earlier in scope, since it uses the two aliases made
// there. The macro ends in the header of TestBody, so the user's braces become its body. The
// fixture is a dependent base, so the body reaches its members through `this->` or TestFixture.
#define TYPED_TEST(suite, name)                                                              \
  template <class gtest_TypeParam_>                                                          \
  class GTEST_TEST_CLASS_NAME_(suite, name) : public suite<gtest_TypeParam_> {               \
    GTEST_VORN_SUITE_HOOKS_(GTEST_TEST_CLASS_NAME_(suite, name))                             \
   private:                                                                                  \
    using TestFixture = suite<gtest_TypeParam_>;                                             \
    using TypeParam = gtest_TypeParam_;                                                      \
    void TestBody() override;                                                                \
  };                                                                                         \
  [[maybe_unused]] static const bool gtest_##suite##_##name##_registered_ = /* NOLINT(cert-err58-cpp) */ \
      ::testing::internal::register_typed<GTEST_TEST_CLASS_NAME_(suite, name),               \
                                          gtest_type_params_##suite##_NameGenerator>(        \
          #suite, #name, __FILE__, __LINE__,                                                 \
          static_cast<gtest_type_params_##suite##_*>(nullptr));                              \
  template <class gtest_TypeParam_>                                                          \
  void GTEST_TEST_CLASS_NAME_(suite, name)<gtest_TypeParam_>::TestBody()

// A namespace per suite lets TYPED_TEST_P name its class plainly after the test, so two suites can
// each have a test A.
#define GTEST_VORN_P_NS_(suite) gtest_suite_##suite##_
#define GTEST_VORN_P_STATE_(suite) gtest_typed_test_suite_p_state_##suite##_
#define GTEST_VORN_P_NAMES_(suite) gtest_registered_test_names_##suite##_

// The suite's state is declared in the suite's file, where the pragmas at
// the top of this header no longer hold: its own pair keeps the state's
// exit-time destructor quiet there (the user's `;` ends the static_assert).
#if defined(__clang__)
#define GTEST_VORN_EXIT_TIME_QUIET_BEGIN_ \
  _Pragma("clang diagnostic push") _Pragma("clang diagnostic ignored \"-Wexit-time-destructors\"")
// Has to follow each BEGIN; otherwise the warning would stay off for the rest of the user's file.
#define GTEST_VORN_EXIT_TIME_QUIET_END_ _Pragma("clang diagnostic pop")
#else
#define GTEST_VORN_EXIT_TIME_QUIET_BEGIN_
#define GTEST_VORN_EXIT_TIME_QUIET_END_
#endif
// The state is static, so each source file that expands this has its own. It must precede the
// suite's other macros, whose initialisers call into it; within one file those run from top to
// bottom.
#define TYPED_TEST_SUITE_P(suite)                                                          \
  GTEST_VORN_EXIT_TIME_QUIET_BEGIN_                                                        \
  static ::testing::internal::TypedSuitePState GTEST_VORN_P_STATE_(suite); /* NOLINT(cppcoreguidelines-avoid-non-const-global-variables) */ \
  GTEST_VORN_EXIT_TIME_QUIET_END_                                                          \
  static_assert(true, "")
#define TYPED_TEST_CASE_P TYPED_TEST_SUITE_P

// Records the test without making it runnable: add_test is reached only from an instantiation.
// TestBody is defined outside the namespace through its qualified name, so that the user's braces
// can end the macro.
#define TYPED_TEST_P(suite, name)                                                      \
  namespace GTEST_VORN_P_NS_(suite) {                                                  \
  template <class gtest_TypeParam_>                                                    \
  class name : public suite<gtest_TypeParam_> {                                        \
    GTEST_VORN_SUITE_HOOKS_(name)                                                      \
   private:                                                                            \
    using TestFixture = suite<gtest_TypeParam_>;                                       \
    using TypeParam = gtest_TypeParam_;                                                \
    void TestBody() override;                                                          \
  };                                                                                   \
  [[maybe_unused]] static const bool gtest_##name##_defined_ = /* NOLINT(cert-err58-cpp) */ \
      GTEST_VORN_P_STATE_(suite).add_test_name(__FILE__, __LINE__, #suite, #name);     \
  }                                                                                    \
  template <class gtest_TypeParam_>                                                    \
  void GTEST_VORN_P_NS_(suite)::name<gtest_TypeParam_>::TestBody()

// The alias is made inside the suite's namespace, where the bare names find the test classes; a
// listed name without a TYPED_TEST_P does not compile. Place it after the suite's last
// TYPED_TEST_P, as the check sees only names recorded by then. The text of the list is constexpr,
// so it is ready before any of these initialisers run.
#define REGISTER_TYPED_TEST_SUITE_P(suite, ...)                                          \
  namespace GTEST_VORN_P_NS_(suite) {                                                    \
  using gtest_AllTests_ = ::testing::internal::Templates<__VA_ARGS__>;                   \
  }                                                                                      \
  [[maybe_unused]] static constexpr const char* GTEST_VORN_P_NAMES_(suite) = #__VA_ARGS__; \
  [[maybe_unused]] static const bool gtest_##suite##_verified_ = /* NOLINT(cert-err58-cpp) */ \
      GTEST_VORN_P_STATE_(suite).verify_registered(#suite, __FILE__, __LINE__, #__VA_ARGS__) && \
      ::testing::internal::note_typed_suite_registered(#suite, __FILE__, __LINE__)
#define REGISTER_TYPED_TEST_CASE_P REGISTER_TYPED_TEST_SUITE_P

// INSTANTIATE_TYPED_TEST_SUITE_P(Prefix, Suite, Types[, NameGenerator])
#define INSTANTIATE_TYPED_TEST_SUITE_P(prefix, suite, types, ...)                       \
  [[maybe_unused]] static const bool gtest_##prefix##_##suite##_instantiated_ = /* NOLINT(cert-err58-cpp) */ \
      ::testing::internal::note_typed_suite_instantiated(#suite) &&                     \
      ::testing::internal::register_typed_p<                                            \
          GTEST_VORN_P_NS_(suite)::gtest_AllTests_,                                     \
          ::testing::internal::NameGeneratorOf<__VA_ARGS__>::type>(                     \
          #prefix, #suite, GTEST_VORN_P_STATE_(suite), __FILE__, __LINE__,              \
          GTEST_VORN_P_NAMES_(suite),                                                   \
          static_cast<::testing::internal::TypeList<types>::type*>(nullptr))
// Under either spelling the variable's name joins prefix and suite, as in
// gtest_My_S_instantiated_, so using the same pair twice in one scope is a redefinition error.
// Different prefixes let a suite be instantiated several times.
#define INSTANTIATE_TYPED_TEST_CASE_P INSTANTIATE_TYPED_TEST_SUITE_P
