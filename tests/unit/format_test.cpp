// Formatting: braces, the display form of each kind of argument, and the print
// operations writing into the running thread's capture buffer.
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/rt/format.hpp"
#include "vorn/rt/print.hpp"
#include "vorn/test.hpp"
#include "text_cases.hpp"

namespace rt::format {
namespace {

using vorn::format;

using unit_support::check_text_cases;

enum class Plain { zero, one };
enum class Shown { on };
std::ostream& operator<<(std::ostream& os, Shown) { return os << "Shown::on"; }

// Displayed through operator<<, shown in assertions through its member.
struct Both {
  std::string debug_repr() const { return "member"; }
};
std::ostream& operator<<(std::ostream& os, const Both&) { return os << "stream"; }

struct MemberOnly {
  std::string debug_repr() const { return "MemberOnly{}"; }
};

}  // namespace

VORN_TEST(braces_and_placeholders) {
  check_text_cases({
      {format(""), ""},
      {format("no placeholders"), "no placeholders"},
      {format("{{"), "{"},
      {format("}}"), "}"},
      {format("{{}}"), "{}"},
      {format("{{{}}}", 1), "{1}"},
      {format("{}{}{}", 1, 2, 3), "123"},
      {format("{} and {{}} and {}", "a", "b"), "a and {} and b"},
      {format("}}{{{}", 'x'), "}{x"},
      {format("{}", ""), ""},
      {format("{}", "{}"), "{}"},  // an argument's braces are not placeholders
      {format("<{}>", std::string("a\0b", 3)), std::string_view("<a\0b>", 5)},
      {format("{}{}{}{}{}{}{}{}{}{}{}", 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), "012345678910"},
  });
}

VORN_TEST(display_forms_of_arguments) {
  const char* null_text = nullptr;
  const char unterminated[2] = {'o', 'k'};
  std::string owned = "owned";
  const int numbers[] = {1, 2};
  check_text_cases({
      // Texts as they are, without quotes or escapes.
      {format("{}", "line\n\"quoted\""), "line\n\"quoted\""},
      {format("{}", owned), "owned"},
      {format("{}", std::string_view("view")), "view"},
      {format("{}", owned.c_str()), "owned"},
      {format("{}", null_text), "nullptr"},
      {format("{}", unterminated), "ok"},
      // A char is the character; bytes and everything else as in assertions.
      {format("{}", 'c'), "c"},
      {format("{}", '\n'), "\n"},
      {format("{}", std::uint8_t{65}), "65"},
      {format("{}", static_cast<signed char>(-1)), "-1"},
      {format("{} {}", true, false), "true false"},
      {format("{} {} {}", -12, 4000000000u, std::uint64_t{18446744073709551615u}),
       "-12 4000000000 18446744073709551615"},
      {format("{} {} {}", 0.1, 1.0, 1e100), "0.1 1 1e+100"},
      {format("{}", 0.1f), "0.1"},
      {format("{}", nullptr), "nullptr"},
      {format("{} {}", Plain::one, Shown::on), "1 Shown::on"},
      {format("{}", Both{}), "stream"},
      {format("{}", MemberOnly{}), "MemberOnly{}"},
      {format("{}", std::vector<std::string>{"a", "b"}), "[\"a\", \"b\"]"},
      {format("{}", numbers), "[1, 2]"},  // not the address it decays to
  });
}

VORN_TEST(print_operations_write_into_the_capture_buffer) {
  auto buffer = std::make_shared<vorn::rt::CaptureBuffer>();
  vorn::rt::CaptureTarget previous = vorn::rt::set_capture_target(buffer);
  vorn::print("a{}", 1);
  vorn::println("b{}", "c");
  vorn::eprint("d");
  vorn::eprintln("{}{}", 'e', 2.5);
  vorn::println();
  vorn::eprintln();
  vorn::println("{{}}");
  vorn::rt::set_capture_target(std::move(previous));
  VORN_ASSERT_EQ(buffer->contents(), "a1bc\nde2.5\n\n\n{}\n");
}

}  // namespace rt::format
