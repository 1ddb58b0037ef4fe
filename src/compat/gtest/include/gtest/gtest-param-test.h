// Value-parameterised tests: TEST_P, INSTANTIATE_TEST_SUITE_P, and the
// parameter generators Values, ValuesIn, Range, Bool and Combine.
//
// The generators are evaluated when the run starts; each value gives a test
// "Prefix/Suite.Name/{index or generated name}", whose GetParam() is that
// value.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "gtest/gtest-printers.h"

namespace testing {

// Joins two sets of static registrations, test bodies and value generators, into ordinary tests.
// TEST_P and INSTANTIATE_TEST_SUITE_P each initialise a static bool whose initialiser adds a
// pattern or an instantiation to the one ParamSuite of that fixture, so they may come in either
// order and from different source files. Later register_all calls the stored generators, names
// every value and hands add_test one descriptor per pattern and value. When such a test is made,
// ParamSuite::make puts the value's address in t_next_param just long enough for the
// WithParamInterface constructor to pick it up. The values stay in a deque that the descriptors
// share, so that address holds for as long as the test can run.
template <class T>
struct TestParamInfo {
  TestParamInfo(const T& a_param, std::size_t an_index) : param(a_param), index(an_index) {}
  T param;
  std::size_t index;
};

namespace internal {

// The parameter the fixture being made on this thread gets.
template <class T>
inline thread_local const T* t_next_param = nullptr;

}  // namespace internal

// Holds the address of the value, not a copy, so T is not copied per test. GetParam() does not
// check it: the object must be built through ParamSuite::make, or param_ is null.
template <class T>
class WithParamInterface {
 public:
  using ParamType = T;
  virtual ~WithParamInterface() = default;
  const ParamType& GetParam() const { return *param_; }

 protected:
  // Runs before the derived fixture's constructor, so GetParam() already works there. The variable
  // is thread-local, so the fixture must be built on the thread that runs make; afterwards any
  // thread can read through param_.
  WithParamInterface() : param_(internal::t_next_param<T>) {}

 private:
  const T* param_;
};

// A fixture that gets Test from another base can inherit WithParamInterface<T> directly:
// ParamSuite needs only its ParamType and that constructor.
template <class T>
class TestWithParam : public Test, public WithParamInterface<T> {};

namespace internal {

// A finished list of parameter values.
template <class T>
class ParamGenerator {
 public:
  using value_type = T;
  using iterator = typename std::vector<T>::const_iterator;

  // An empty vector rather than a null pointer, so begin(), end() and values() need no check.
  ParamGenerator() : values_(std::make_shared<std::vector<T>>()) {}
  explicit ParamGenerator(std::vector<T> values)
      : values_(std::make_shared<std::vector<T>>(std::move(values))) {}
  // From a generator of another type whose values convert.
  template <class U>
    requires(!std::is_same_v<U, T> && std::is_constructible_v<T, const U&>)
  ParamGenerator(const ParamGenerator<U>& other) {
    // Converts every value at once, explicit constructors included: a list of const char* becomes
    // one of std::string. The requires clause leaves copying from the same T to the ordinary copy
    // constructor.
    std::vector<T> values;
    for (const U& v : other) values.push_back(static_cast<T>(v));
    values_ = std::make_shared<std::vector<T>>(std::move(values));
  }

  // Iterators point into the shared vector, so a generator or a copy of it must outlive them.
  iterator begin() const { return values_->begin(); }
  iterator end() const { return values_->end(); }
  const std::vector<T>& values() const { return *values_; }

 private:
  // Copies of a generator share this vector; it is const because a change through one would show
  // in all.
  std::shared_ptr<const std::vector<T>> values_;
};

// What Values(...) gives: the values, converted to the parameter type
// where the instantiation needs them.
template <class... Ts>
class ValueArray {
 public:
  explicit ValueArray(Ts... values) : values_(std::move(values)...) {}
  // T is known only here, from the type the instantiation's function returns. Values(1, 2.5) gives
  // 1.0 and 2.5 for a double parameter, but 1 and 2 for an int, as static_cast narrows without a
  // word. The fold over the comma keeps the order written.
  template <class T>
  operator ParamGenerator<T>() const {
    std::vector<T> out;
    out.reserve(sizeof...(Ts));
    std::apply([&](const auto&... v) { (out.push_back(static_cast<T>(v)), ...); }, values_);
    return ParamGenerator<T>(std::move(out));
  }

 private:
  std::tuple<Ts...> values_;
};

template <class T>
struct GeneratorValue;
template <class T>
struct GeneratorValue<ParamGenerator<T>> {
  using type = T;
};

template <class T>
std::vector<T> values_of(const ParamGenerator<T>& generator) {
  return generator.values();
}

// What Combine(...) gives: the cartesian product, the first generator's
// values varying slowest.
template <class... Generators>
class CartesianProductHolder {
 public:
  explicit CartesianProductHolder(const Generators&... generators) : generators_(generators...) {}
  // Ts comes from the fixture's parameter type, which must therefore be a std::tuple with one
  // element per generator.
  template <class... Ts>
  operator ParamGenerator<std::tuple<Ts...>>() const {
    static_assert(sizeof...(Ts) == sizeof...(Generators), "Combine: wrong number of values");
    return make<Ts...>(std::index_sequence_for<Ts...>{});
  }

 private:
  // (Clang's -Weverything would call the indexing of `index` and `sizes`
  // unsafe in every file that combines generators.)
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunknown-warning-option"
#pragma clang diagnostic ignored "-Wunsafe-buffer-usage"
#endif
  template <class... Ts, std::size_t... I>
  ParamGenerator<std::tuple<Ts...>> make(std::index_sequence<I...>) const {
    // Converts each generator to its tuple element's type. values() refers into a temporary, so
    // the lists take copies before it goes.
    const std::tuple<std::vector<Ts>...> lists{
        ParamGenerator<Ts>(std::get<I>(generators_)).values()...};
    std::vector<std::tuple<Ts...>> out;
    // One empty list makes the product 0. The loop below then never runs, which also keeps its %
    // and / from dividing by zero.
    std::size_t total = 1;
    ((total *= std::get<I>(lists).size()), ...);
    out.reserve(total);
    for (std::size_t n = 0; n < total; ++n) {
      // Reads n as a number whose digits have the lists' sizes as bases, the last list being the
      // lowest digit. With sizes 2 and 3, n = 4 gives 4 % 3 = 1 for the last, leaves 4 / 3 = 1,
      // and 1 % 2 = 1 for the first: the tuple of both second values.
      std::size_t rest = n;
      std::size_t index[sizeof...(Ts)] = {};
      // Tests k before lowering it, so the unsigned counter reaches 0 in the body and stops there.
      for (std::size_t k = sizeof...(Ts); k-- > 0;) {
        // k is a run-time value, which std::get cannot take, so the sizes are laid out in an array
        // first.
        const std::size_t sizes[] = {std::get<I>(lists).size()...};
        index[k] = rest % sizes[k];
        rest /= sizes[k];
      }
      out.emplace_back(std::get<I>(lists)[index[I]]...);
    }
    return ParamGenerator<std::tuple<Ts...>>(std::move(out));
  }
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

  // Kept by value and unconverted, so the holder does not depend on Combine's arguments staying
  // alive.
  std::tuple<Generators...> generators_;
};

}  // namespace internal

// The decay turns string literals of different lengths into const char*, so Values("a", "bcd") can
// feed one parameter type. Only the pointers are stored; the text must live until the conversion.
template <class... Ts>
internal::ValueArray<std::decay_t<Ts>...> Values(Ts&&... values) {
  return internal::ValueArray<std::decay_t<Ts>...>(std::forward<Ts>(values)...);
}

template <class Iterator>
internal::ParamGenerator<typename std::iterator_traits<Iterator>::value_type> ValuesIn(
    Iterator begin, Iterator end) {
  using T = typename std::iterator_traits<Iterator>::value_type;
  return internal::ParamGenerator<T>(std::vector<T>(begin, end));
}

// Takes all N elements, so a string literal also yields its terminating null: ValuesIn("abc") has
// four values.
template <class T, std::size_t N>
internal::ParamGenerator<T> ValuesIn(const T (&array)[N]) {
  return ValuesIn(array, array + N);
}

// Copies the elements, so the container may be a temporary.
template <class Container>
internal::ParamGenerator<typename Container::value_type> ValuesIn(const Container& container) {
  return ValuesIn(container.begin(), container.end());
}

// The end is excluded: Range(0, 10, 3) gives 0, 3, 6, 9, and a start at or past the end gives
// nothing. The step must move value upwards, and the sum that first reaches the end must still fit
// in T. The cast is there because small integer types add as int.
template <class T, class IncrementT>
internal::ParamGenerator<T> Range(T start, T end, IncrementT step) {
  std::vector<T> out;
  for (T value = start; value < end; value = static_cast<T>(value + step)) out.push_back(value);
  return internal::ParamGenerator<T>(std::move(out));
}

template <class T>
internal::ParamGenerator<T> Range(T start, T end) {
  return Range(start, end, 1);
}

// false comes first, so with default names test 0 has false and test 1 true.
inline internal::ParamGenerator<bool> Bool() {
  return internal::ParamGenerator<bool>(std::vector<bool>{false, true});
}

template <class... Generators>
internal::CartesianProductHolder<Generators...> Combine(const Generators&... generators) {
  return internal::CartesianProductHolder<Generators...>(generators...);
}

namespace internal {

// The name of a parameter's test: its index, or what the instantiation's
// name generator makes of it.
template <class T>
using ParamNamer = std::string (*)(const TestParamInfo<T>&);

// Checks a generated name (letters, digits and '_', not empty); a bad one
// stops the run with an error naming the instantiation.
void check_param_name(const std::string& name, const std::string& suite, const char* file,
                      int line);
[[noreturn]] void duplicate_param_name(const std::string& name, const std::string& suite,
                                       const char* file, int line);

// A parameterised suite that makes no test gets a failing test of its own,
// GoogleTestVerification.Uninstantiated[Type]ParameterizedTestSuite<Suite>,
// unless GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Suite) allows it: at
// `file:line`, its first TEST_P (or, without one, its first instantiation).
bool allow_uninstantiated(const char* suite);
void check_instantiated(const std::string& suite, bool has_patterns, const char* file, int line);

// The tests of one value-parameterised suite: its TEST_P patterns and its
// instantiations, combined when the run starts.
template <class Fixture>
class ParamSuite {
 public:
  using ParamType = typename Fixture::ParamType;

  // One object per fixture type, made by whichever macro runs first, so static initialisation
  // order does not matter. Only that first call's `suite` becomes the name. The object is never
  // deleted, since the deferred registration keeps a bare pointer to it.
  static ParamSuite& get(const char* suite) {
    static ParamSuite* instance = [suite] {
      auto* s = new ParamSuite(suite);
      // Inside the initialiser so that it happens once; a second registration would add every test
      // twice.
      add_deferred_registration(&ParamSuite::register_all, s);
      return s;
    }();
    return *instance;
  }

  // Stores the pointers as they are, so name and file must be literals, as TEST_P passes them. The
  // result only serves to initialise a static.
  bool add_pattern(const char* name, const char* file, int line, TestFactory factory,
                   SuiteHook set_up, SuiteHook tear_down) {
    patterns_.push_back({name, file, line, factory, set_up, tear_down});
    return true;
  }

  // Stores generate without calling it, so no values are computed during static initialisation.
  // The namer is copied, may carry state, and may return anything a std::string can be built from.
  template <class Namer>
  bool add_instantiation(const char* prefix, ParamGenerator<ParamType> (*generate)(),
                         Namer namer, const char* file, int line) {
    instantiations_.push_back(
        {prefix, generate,
         [namer](const TestParamInfo<ParamType>& info) { return std::string(namer(info)); }, file,
         line});
    return true;
  }

 private:
  struct Pattern {
    const char* name;
    const char* file;
    int line;
    TestFactory factory;
    SuiteHook set_up;
    SuiteHook tear_down;
  };
  struct Instantiation {
    const char* prefix;
    ParamGenerator<ParamType> (*generate)();
    std::function<std::string(const TestParamInfo<ParamType>&)> namer;
    const char* file;
    int line;
  };
  // Each test's fixture gets the address of its value: not a std::vector,
  // whose bool elements have none.
  using Values = std::deque<ParamType>;
  struct Context {
    TestFactory factory;
    // Shared by the tests of every pattern for one instantiation; the last context to go frees the
    // values.
    std::shared_ptr<const Values> values;
    std::size_t index;
  };

  explicit ParamSuite(const char* suite) : suite_(suite) {}

  // Stands in as the factory of each test, since the pattern's own factory has no way to receive a
  // parameter.
  static Test* make(const void* context) {
    const auto* c = static_cast<const Context*>(context);
    t_next_param<ParamType> = &(*c->values)[c->index];
    Test* test = c->factory(nullptr);
    // The fixture has its own copy of the address by now; clearing this keeps a later fixture of
    // the same parameter type from picking up a stale one.
    t_next_param<ParamType> = nullptr;
    return test;
  }

  // Works in two passes: first every instantiation is generated, named and checked, then the tests
  // are added, by pattern, then instantiation, then value. Two TEST_P and one instantiation of
  // three values give six tests, while the generator runs once.
  static void register_all(void* self) {
    auto& suite = *static_cast<ParamSuite*>(self);
    // Points into instantiations_, which must not grow while this function runs.
    std::vector<std::pair<const Instantiation*, std::shared_ptr<const Values>>>
        generated;
    std::vector<std::vector<std::string>> names;
    std::size_t made = 0;
    for (const Instantiation& inst : suite.instantiations_) {
      // Named so that the vector outlives both iterators used on the next line.
      const ParamGenerator<ParamType> generator = inst.generate();
      auto values = std::make_shared<const Values>(generator.begin(), generator.end());
      // An empty prefix gives "Suite", without a leading slash.
      const std::string suite_name =
          *inst.prefix ? std::string(inst.prefix) + "/" + suite.suite_ : suite.suite_;
      std::vector<std::string> these;
      for (std::size_t i = 0; i < values->size(); ++i) {
        std::string name = inst.namer(TestParamInfo<ParamType>((*values)[i], i));
        check_param_name(name, suite_name, inst.file, inst.line);
        // Names need to be unique only within one instantiation, as the prefix tells the others
        // apart. The search is quadratic: 1000 values take up to 499500 comparisons.
        for (const std::string& seen : these)
          if (seen == name) duplicate_param_name(name, suite_name, inst.file, inst.line);
        these.push_back(std::move(name));
      }
      // Counts values, not tests, so it can be above 0 for a suite without patterns.
      made += values->size();
      generated.emplace_back(&inst, std::move(values));
      names.push_back(std::move(these));
    }
    if (suite.patterns_.empty() || made == 0) {
      // The suite object comes into being only when a macro adds something, so without patterns
      // there is at least one instantiation and front() is valid.
      const bool has_patterns = !suite.patterns_.empty();
      check_instantiated(suite.suite_, has_patterns,
                         has_patterns ? suite.patterns_.front().file : suite.instantiations_.front().file,
                         has_patterns ? suite.patterns_.front().line : suite.instantiations_.front().line);
    }
    for (const Pattern& pattern : suite.patterns_) {
      for (std::size_t k = 0; k < generated.size(); ++k) {
        const Instantiation& inst = *generated[k].first;
        const auto& values = generated[k].second;
        for (std::size_t i = 0; i < values->size(); ++i) {
          TestDescriptor descriptor;
          descriptor.suite = *inst.prefix ? std::string(inst.prefix) + "/" + suite.suite_ : suite.suite_;
          // names[k][i] matches generated[k] and value i because the first pass fills both lists
          // in step.
          descriptor.name = std::string(pattern.name) + "/" + names[k][i];
          descriptor.value_param = PrintToString((*values)[i]);
          descriptor.has_value_param = true;
          descriptor.file = pattern.file;
          descriptor.line = pattern.line;
          descriptor.instantiated_file = inst.file;
          descriptor.instantiated_line = inst.line;
          descriptor.set_up_suite = pattern.set_up;
          descriptor.tear_down_suite = pattern.tear_down;
          descriptor.factory = &ParamSuite::make;
          // Carries the pattern's real factory along with the values and the index, which is all
          // that make needs.
          descriptor.context = std::make_shared<const Context>(Context{pattern.factory, values, i});
          add_test(std::move(descriptor));
        }
      }
    }
  }

  std::string suite_;
  std::vector<Pattern> patterns_;
  std::vector<Instantiation> instantiations_;
};

template <class T>
std::string default_param_name(const TestParamInfo<T>& info) {
  return std::to_string(info.index);
}

// The macro's optional name generator picks the overload: with no argument this one returns the
// index namer, with one the next returns it unchanged.
template <class T>
auto param_namer() {
  return &default_param_name<T>;
}
template <class T, class Namer>
Namer param_namer(Namer namer) {
  return namer;
}

}  // namespace internal
}  // namespace testing

// Ends at the head of TestBody(), so the braces after the macro become the test's body.
// Registration happens when gtest_registered_ is initialised, before any parameter exists.
#define TEST_P(suite, name)                                                                  \
  class GTEST_TEST_CLASS_NAME_(suite, name) : public suite {                                 \
    GTEST_VORN_SUITE_HOOKS_(GTEST_TEST_CLASS_NAME_(suite, name))                             \
   public:                                                                                   \
    GTEST_TEST_CLASS_NAME_(suite, name)() = default;                                          \
                                                                                             \
   private:                                                                                  \
    void TestBody() override;                                                                \
    static const bool gtest_registered_;                                                     \
  };                                                                                         \
  const bool GTEST_TEST_CLASS_NAME_(suite, name)::gtest_registered_ = /* NOLINT(cert-err58-cpp) */ \
      ::testing::internal::ParamSuite<suite>::get(#suite).add_pattern(                       \
          #name, __FILE__, __LINE__,                                                         \
          &::testing::internal::make_test<GTEST_TEST_CLASS_NAME_(suite, name)>,             \
          GTEST_TEST_CLASS_NAME_(suite, name)::gtest_set_up_suite_(),                        \
          GTEST_TEST_CLASS_NAME_(suite, name)::gtest_tear_down_suite_());                    \
  void GTEST_TEST_CLASS_NAME_(suite, name)::TestBody()

// These split the generator from the optional namer. INSTANTIATE_TEST_SUITE_P passes an extra 0
// here so that `...` is not empty when only a generator is given; the 0 is dropped. The generator
// must keep its commas inside parentheses, or it is cut at the first one.
#define GTEST_VORN_FIRST_(first, ...) first
// With only a generator this expands to nothing, which leaves param_namer without arguments.
// Commas within a namer survive, as everything after the first argument is passed on.
#define GTEST_VORN_REST_(first, ...) __VA_ARGS__

// INSTANTIATE_TEST_SUITE_P(Prefix, Suite, generator[, name_generator])
#define INSTANTIATE_TEST_SUITE_P(prefix, suite, ...)                                          \
  static ::testing::internal::ParamGenerator<suite::ParamType>                                \
      gtest_##prefix##suite##_EvalGenerator_() {                                              \
    return GTEST_VORN_FIRST_(__VA_ARGS__, 0);                                                 \
  }                                                                                           \
  [[maybe_unused]] static const bool gtest_##prefix##suite##_dummy_ = /* NOLINT(cert-err58-cpp) */ \
      ::testing::internal::ParamSuite<suite>::get(#suite).add_instantiation(                  \
          #prefix, &gtest_##prefix##suite##_EvalGenerator_,                                   \
          ::testing::internal::param_namer<suite::ParamType>(GTEST_VORN_REST_(__VA_ARGS__)), \
          __FILE__, __LINE__)

// Takes no parameters itself; the arguments that follow the name go to INSTANTIATE_TEST_SUITE_P.
#define INSTANTIATE_TEST_CASE_P INSTANTIATE_TEST_SUITE_P

// Lets `suite` (value- or type-parameterised) make no test without failing.
#define GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(suite)                        \
  [[maybe_unused]] static const bool gtest_allow_uninstantiated_##suite##_ = /* NOLINT(cert-err58-cpp) */ \
      ::testing::internal::allow_uninstantiated(#suite)
