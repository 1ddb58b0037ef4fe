// How assertion messages show standard types (told apart by their shape, with
// their own headers included only here) and types given a vorn::printer.
#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <compare>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "vorn/rt/repr.hpp"
#include "vorn/test.hpp"
#include "text_cases.hpp"

namespace rt::repr_std {
namespace {

using vorn::rt::debug_repr_of;
using unit_support::check_text_cases;

// A type of someone else's, with an operator<< in a form we do not want.
struct Money {
  long cents;
};
// The rows below never reach this, because the printer is preferred; maybe_unused keeps the
// compiler quiet about a function with internal linkage that nothing calls. For 1205 it would
// write a bare 1205, so a wrong choice of form shows in the text.
[[maybe_unused]] std::ostream& operator<<(std::ostream& os, const Money& m) { return os << m.cents; }

// Neither printable nor changeable: only its printer shows it.
struct Opaque {
  int id;
};

// A template of one's own with the shape of a pair and of a range: the printer
// of all its specialisations wins over both.
template <class T>
struct Box {
  // The names first and second give the shape of a pair, begin and end the shape of a range. The
  // printer reads the two members directly and uses neither shape.
  T first, second;
  const T* begin() const { return &first; }
  const T* end() const { return &second + 1; }
};

}  // namespace
}  // namespace rt::repr_std

// A specialisation of a vorn template cannot be declared inside rt::repr_std, so that namespace is
// closed above and reopened for the tests. It must also come before the first use that would
// instantiate it.
template <>
struct vorn::printer<rt::repr_std::Money> {
  // The leading :: matters: inside a member of vorn, a plain rt would find vorn::rt first, and
  // repr_std is not looked up from there.
  std::string operator()(const ::rt::repr_std::Money& m) const {
    // The two cent digits are computed apart so that a zero keeps its place: 1205 gives 12, 0 and
    // 5, hence $12.05, and 7 gives 0, 0 and 7, hence $0.07.
    return vorn::format("${}.{}{}", m.cents / 100, m.cents % 100 / 10, m.cents % 10);
  }
};

template <>
struct vorn::printer<rt::repr_std::Opaque> {
  std::string operator()(const ::rt::repr_std::Opaque& o) const { return vorn::format("Opaque#{}", o.id); }
};

// Partial specialisation, so one printer serves Box of any T.
template <class T>
struct vorn::printer<rt::repr_std::Box<T>> {
  std::string operator()(const ::rt::repr_std::Box<T>& b) const {
    // Each member goes back through debug_repr_of and so takes the form of its own type; a Box of
    // strings would show them quoted.
    return "Box(" + vorn::rt::debug_repr_of(b.first) + " | " + vorn::rt::debug_repr_of(b.second) + ")";
  }
};

namespace rt::repr_std {

VORN_TEST(optionals_variants_and_tuples) {
  using Value = std::variant<std::monostate, int, std::string>;
  // Each row pairs the text produced with the text expected. An optional is wrapped, which keeps
  // one that holds an empty optional, optional(nullopt), distinct from an empty one, nullopt. A
  // variant shows just the alternative it holds, so Value(7) reads like a plain 7, and a default
  // Value holds its first alternative, monostate.
  check_text_cases({
      {debug_repr_of(std::optional<int>(3)), "optional(3)"},
      {debug_repr_of(std::optional<int>()), "nullopt"},
      {debug_repr_of(std::optional<std::string>("a\tb")), "optional(\"a\\tb\")"},
      {debug_repr_of(std::optional<std::optional<int>>(std::optional<int>())), "optional(nullopt)"},
      {debug_repr_of(Value(7)), "7"},
      {debug_repr_of(Value("seven")), "\"seven\""},
      {debug_repr_of(Value()), "monostate"},
      {debug_repr_of(std::monostate()), "monostate"},
      {debug_repr_of(std::nullopt), "nullopt"},
      {debug_repr_of(std::variant<int, double>(2.5)), "2.5"},
      {debug_repr_of(std::make_tuple(1, std::string("x"), 'c', 0.5)), "(1, \"x\", 'c', 0.5)"},
      {debug_repr_of(std::tuple<std::optional<int>>()), "(nullopt)"},
      {debug_repr_of(std::vector<std::optional<int>>{1, std::nullopt}), "[optional(1), nullopt]"},
      {debug_repr_of(std::array<int, 2>{4, 5}), "[4, 5]"},
      {debug_repr_of(std::string_view("view")), "\"view\""},
  });
}

VORN_TEST(bits_of_bool_vectors_and_bitsets_are_bools) {
  std::vector<bool> bits{true, false};
  // By the standard, indexing a const vector<bool> yields a plain bool, while the non-const one
  // yields a proxy object. The rows need both.
  const std::vector<bool>& same = bits;
  // A bitset string has bit 0 as its rightmost character, so "01" sets set[0] and leaves set[1]
  // clear.
  std::bitset<2> set("01");
  check_text_cases({
      {debug_repr_of(bits[0]), "true"},  // not the 1 its conversion streams as
      {debug_repr_of(bits[1]), "false"},
      {debug_repr_of(same[0]), "true"},
      {debug_repr_of(set[0]), "true"},
      {debug_repr_of(bits), "[true, false]"},
      {vorn::format("{} {}", bits[1], set[1]), "false false"},
      {debug_repr_of(set), "01"},  // the set itself, as its operator<< writes it
  });
}

VORN_TEST(maps_and_sets) {
  // Ordered containers print in key order, so {3, 1, 2} comes out as {1, 2, 3}. The unordered map
  // holds a single entry because its iteration order is unspecified and more entries could not be
  // compared with a fixed text.
  check_text_cases({
      {debug_repr_of(std::map<std::string, int>{{"a", 1}, {"b", 2}}), "{\"a\": 1, \"b\": 2}"},
      {debug_repr_of(std::map<int, int>{}), "{}"},
      {debug_repr_of(std::multimap<int, char>{{1, 'x'}, {1, 'y'}}), "{1: 'x', 1: 'y'}"},
      {debug_repr_of(std::unordered_map<int, std::vector<int>>{{3, {1, 2}}}), "{3: [1, 2]}"},
      {debug_repr_of(std::set<int>{3, 1, 2}), "{1, 2, 3}"},
      {debug_repr_of(std::set<std::string>{}), "{}"},
      {debug_repr_of(std::map<int, std::set<int>>{{1, {2}}}), "{1: {2}}"},
  });
}

VORN_TEST(durations_value_and_unit) {
  using namespace std::chrono_literals;
  // The count is printed as stored, followed by a unit for the period. A period without a suffix
  // is spelled out in brackets as a ratio of a second: thirds give 10[1/3]s, and one week, 7 *
  // 86400 seconds, gives 1[604800]s.
  check_text_cases({
      {debug_repr_of(250ms), "250ms"},
      {debug_repr_of(std::chrono::nanoseconds(-3)), "-3ns"},
      {debug_repr_of(std::chrono::microseconds(7)), "7\u00b5s"},
      {debug_repr_of(2s), "2s"},
      {debug_repr_of(std::chrono::duration<double>(1.5)), "1.5s"},
      {debug_repr_of(3min), "3min"},
      {debug_repr_of(2h), "2h"},
      {debug_repr_of(std::chrono::days(1)), "1d"},
      {debug_repr_of(std::chrono::duration<int, std::kilo>(4)), "4ks"},
      {debug_repr_of(std::chrono::duration<int, std::ratio<1, 3>>(10)), "10[1/3]s"},
      {debug_repr_of(std::chrono::weeks(1)), "1[604800]s"},
  });
}

// Inside another value a C string is compared as a pointer (by that value's
// operator==), so its address comes first: two equal texts at different
// addresses never look alike.
VORN_TEST(c_strings_inside_other_values_show_their_address) {
  const char text[] = "ab";
  const char* const at = text;
  // The cast to a void pointer selects the address form instead of the text. It is taken at run
  // time because the address can differ from run to run.
  const std::string address = debug_repr_of(static_cast<const void*>(text));
  const char* const none = nullptr;
  const char* const words[] = {text};
  // A vector of std::string built from the same pointer copies the characters, so its element is a
  // text of its own and carries no address.
  check_text_cases({
      {debug_repr_of(std::vector<const char*>{at}), "[" + address + " \"ab\"]"},
      {debug_repr_of(std::make_pair(at, 1)), "(" + address + " \"ab\", 1)"},
      {debug_repr_of(std::make_tuple(2, at)), "(2, " + address + " \"ab\")"},
      {debug_repr_of(std::optional<const char*>(at)), "optional(" + address + " \"ab\")"},
      {debug_repr_of(std::variant<int, const char*>(at)), address + " \"ab\""},
      {debug_repr_of(std::map<const char*, int>{{at, 3}}), "{" + address + " \"ab\": 3}"},
      {debug_repr_of(std::vector<const char*>{none}), "[nullptr]"},
      {debug_repr_of(std::vector<std::string>{at}), "[\"ab\"]"},
      {debug_repr_of(at), "\"ab\""},  // alone it is compared by its text
      {debug_repr_of(words), "[\"ab\"]"},  // and in a C array, compared element by element
  });
}

VORN_TEST(time_points_atomics_references_orderings_and_empty_tuples) {
  using namespace std::chrono_literals;
  // A named variable, because std::ref and std::cref do not accept temporaries.
  int counted = 5;
  const std::string name = "n\t";
  const std::atomic<int> hits{3};
  const std::atomic<bool> done{true};
  // The first time point is converted to the clock's own nanoseconds, so 1500ms becomes
  // 1500000000ns, while sys_seconds keeps its seconds. Comparing ints yields a strong ordering and
  // comparing doubles a partial one, hence the different type names. The bitset of 6 is 4 + 2,
  // written 110.
  check_text_cases({
      {debug_repr_of(std::chrono::steady_clock::time_point(1500ms)), "1500000000ns since epoch"},
      {debug_repr_of(std::chrono::sys_seconds(2s)), "2s since epoch"},
      {debug_repr_of(hits), "3"},
      {debug_repr_of(done), "true"},
      {debug_repr_of(std::ref(counted)), "5"},
      {debug_repr_of(std::cref(name)), "\"n\\t\""},
      {debug_repr_of(std::vector<std::reference_wrapper<int>>{std::ref(counted)}), "[5]"},
      {debug_repr_of(std::tuple<>()), "()"},
      {debug_repr_of(1 <=> 2), "std::strong_ordering::less"},
      {debug_repr_of(std::strong_ordering::equal), "std::strong_ordering::equal"},
      {debug_repr_of(std::weak_ordering::equivalent), "std::weak_ordering::equivalent"},
      {debug_repr_of(std::weak_ordering::greater), "std::weak_ordering::greater"},
      {debug_repr_of(2.0 <=> 1.0), "std::partial_ordering::greater"},
      {debug_repr_of(std::partial_ordering::unordered), "std::partial_ordering::unordered"},
      {debug_repr_of(std::make_tuple(std::tuple<>(), 1)), "((), 1)"},
      {vorn::format("{} {} {}", hits, std::ref(counted), std::bitset<3>(6)), "3 5 110"},
  });
}

VORN_TEST(paths_pointers_bytes_and_error_codes) {
  const auto owned = std::make_unique<int>(5);
  const std::shared_ptr<int> shared = std::make_shared<int>(6);
  // The addresses are not known beforehand, so the smart pointer rows compare with the form of the
  // raw pointer. Error codes show category, value and message; a default error_code belongs to the
  // system category, one made from std::errc to the generic one.
  check_text_cases({
      {debug_repr_of(std::filesystem::path("/tmp/a b")), "\"/tmp/a b\""},
      {debug_repr_of(std::filesystem::path("quote\"d\n")), "\"quote\\\"d\\n\""},
      {debug_repr_of(std::filesystem::path()), "\"\""},
      {debug_repr_of(std::unique_ptr<int>()), "nullptr"},
      {debug_repr_of(std::shared_ptr<int>()), "nullptr"},
      {debug_repr_of(owned), debug_repr_of(owned.get())},
      {debug_repr_of(shared), debug_repr_of(shared.get())},
      {debug_repr_of(std::unique_ptr<char[]>()), "nullptr"},  // the pointer, never a text
      {debug_repr_of(std::byte{0x2a}), "0x2a"},
      {debug_repr_of(std::byte{0}), "0x00"},
      {debug_repr_of(std::byte{0xff}), "0xff"},
      {debug_repr_of(std::make_error_code(std::errc::no_such_file_or_directory)),
       "generic:2 (No such file or directory)"},
      {debug_repr_of(std::error_code()), "system:0 (Success)"},
      {debug_repr_of(std::make_error_condition(std::errc::invalid_argument)),
       "generic:22 (Invalid argument)"},
  });
  // The row for owned compares two results of the same function, so this checks separately that
  // the form is a hexadecimal address.
  VORN_ASSERT_EQ(debug_repr_of(owned).substr(0, 2), "0x");
}

VORN_TEST(a_printer_comes_before_every_other_form) {
  // The last three rows show that the printer is also found for elements, optional contents and
  // mapped values, not just at the top level.
  check_text_cases({
      {debug_repr_of(Money{1205}), "$12.05"},  // not its operator<<
      {debug_repr_of(Opaque{4}), "Opaque#4"},
      {debug_repr_of(Box<int>{1, 2}), "Box(1 | 2)"},  // not a pair, not a range
      {debug_repr_of(std::vector<Opaque>{{1}, {2}}), "[Opaque#1, Opaque#2]"},
      {debug_repr_of(std::optional<Money>(Money{7})), "optional($0.07)"},
      {debug_repr_of(std::map<int, Opaque>{{1, {9}}}), "{1: Opaque#9}"},
  });
}

VORN_TEST(display_forms_in_formats) {
  using namespace std::chrono_literals;
  // Only the path differs from its debug form, losing its quotes. The char inside the set keeps
  // its quotes even under a plain {}.
  check_text_cases({
      {vorn::format("{}", Money{99}), "$0.99"},
      {vorn::format("{}", std::filesystem::path("/a b/c")), "/a b/c"},  // as it is, like a text
      {vorn::format("{}", std::optional<int>(1)), "optional(1)"},
      {vorn::format("{}", 20ms), "20ms"},
      {vorn::format("{}", std::make_error_code(std::errc::invalid_argument)),
       "generic:22 (Invalid argument)"},
      {vorn::format("{}", std::unique_ptr<int>()), "nullptr"},
      {vorn::format("{}", std::byte{1}), "0x01"},
      {vorn::format("{}", std::set<char>{'a'}), "{'a'}"},
  });
}

VORN_TEST(a_failed_comparison_shows_both_optionals, vorn::expect_failure("  left: optional(3)\n right: nullopt")) {
  // Meant to fail, since an optional holding 3 never equals nullopt. The operands have different
  // types, and each is shown in its own form.
  VORN_ASSERT_EQ(std::optional<int>(3), std::nullopt);
}

}  // namespace rt::repr_std
