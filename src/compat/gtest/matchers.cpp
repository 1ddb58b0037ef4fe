// What gMock's matchers share out of line: the type names the failures
// show, the text comparisons and the words of a MATCHER's name.
#include <cctype>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "gmock/gmock-matchers.h"

namespace testing::internal {

// The '@' goes in front of whatever the stream prints for a pointer, so the exact digits are the
// library's own.
std::string address_text(const void* p) {
  std::ostringstream os;
  os << '@' << p;
  return os.str();
}

// A name of up to 20 characters is shown whatever it holds; a longer one is shown only without '<'
// or '('. "int" gives " (of type int)", while a long template name gives an empty string.
std::string of_type(const std::string& name) {
  if (name.size() <= 20 || name.find_first_of("<(") == std::string::npos) return " (of type " + name + ")";
  return {};
}

namespace {

// The sizes are compared first, so one index is in range for both texts. The case folding is
// bytewise.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

// An empty pattern holds for substring, prefix and suffix with any text.
bool text_op_holds(TextOp op, std::string_view text, std::string_view pattern) {
  switch (op) {
    case TextOp::substring: return text.find(pattern) != std::string_view::npos;
    case TextOp::prefix: return text.starts_with(pattern);
    case TextOp::suffix: return text.ends_with(pattern);
    case TextOp::equal: return text == pattern;
    case TextOp::unequal: return text != pattern;
    case TextOp::case_equal: return equal_ignoring_case(text, pattern);
    case TextOp::case_unequal: return !equal_ignoring_case(text, pattern);
  }
  return false;
}

// "HasAtLeast10Items" becomes "has at least 10 items": a capital or the first digit of a run
// starts a word, and later digits join it.
std::string name_words(const char* name) {
  std::string out;
  for (const char* p = name; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (std::isupper(c)) {
      if (!out.empty()) out += ' ';
      out += static_cast<char>(std::tolower(c));
    } else if (std::isdigit(c) && p != name && !std::isdigit(static_cast<unsigned char>(p[-1]))) {
      out += ' ';
      out += static_cast<char>(c);
    } else if (c == '_') {
      out += ' ';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Only params[0] is read. DivisibleBy with "3" gives "divisible by (3)", negated "not (divisible
// by (3))".
std::string matcher_description(const char* name, bool negation, const std::vector<std::string>& params) {
  std::string text = name_words(name);
  if (!params.empty() && !params[0].empty()) text += " (" + params[0] + ")";
  return negation ? "not (" + text + ")" : text;
}

}  // namespace testing::internal
