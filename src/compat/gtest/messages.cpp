// The texts of failed assertions and the printing of values, in the words
// GoogleTest's users know.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <exception>
#include <iomanip>
#include <limits>
#include <sstream>
#include <strings.h>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "running.hpp"
#include "vorn/rt/failure.hpp"
#include "vorn/rt/forced_unwind.hpp"
#include "vorn/rt/skip.hpp"
#include "vorn/rt/skipped.hpp"
#include "vorn/rt/symbols.hpp"
#include "vorn/rt/text.hpp"

namespace testing {
namespace internal {

// Each byte becomes one code, so the escaping of quoted_wide_text serves narrow text too. The cast
// to unsigned char keeps byte 0xC3 as 0xC3; a negative char would otherwise widen to a huge code.
// Multi-byte characters are not decoded here: the bytes C3 A9 come out as "\xC3\xA9".
std::string quoted_chars(std::string_view text) {
  std::u32string codes;
  codes.reserve(text.size());
  for (const char c : text) codes.push_back(static_cast<unsigned char>(c));
  return quoted_wide_text("", codes);
}

std::string quoted_text(std::string_view text) {
  std::string out = quoted_chars(text);
  // Text past ASCII shows as its bytes; when they are UTF-8 without control
  // characters but tab and line ends, also as the text they spell.
  bool past_ascii = false;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // One such control character anywhere, even after valid UTF-8, leaves only the escaped form.
    if (b >= 0x80) past_ascii = true;
    else if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7f) return out;
  }
  if (past_ascii && vorn::rt::is_valid_utf8(text)) {
    out += "\n    As Text: \"";
    out += text;
    out += '"';
  }
  return out;
}

// `c` is what stands between the quotes and `code` is the number in the brackets. 'A' with 65
// gives 'A' (65, 0x41), a line feed with 10 gives '\n' (10, 0xA), and a code of 0 gets no
// brackets.
std::string quoted_char(char c, long long code) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto b = static_cast<unsigned char>(c);
  std::string out = "'";
  bool hex_escape = false;
  switch (c) {
    case '\'': out += "\\'"; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    case '\0': out += "\\0"; break;
    case '\a': out += "\\a"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\v': out += "\\v"; break;
    default:
      if (b < 0x20 || b >= 0x7f) {
        out += "\\x";
        // A leading zero digit is dropped, so byte 0x01 shows as \x1 and byte 0x1B as \x1B.
        if (b >= 0x10) out += kHex[b >> 4];
        out += kHex[b & 0xF];
        hex_escape = true;
      } else {
        out += c;
      }
  }
  out += '\'';
  if (code == 0) return out;
  out += " (" + std::to_string(code);
  // A character already shown as a hex escape does not get its hex value a second time: 0x7F gives
  // '\x7F' (127).
  if (!hex_escape) {
    std::ostringstream hex;
    hex << std::uppercase << std::hex << code;
    out += ", 0x" + hex.str();
  }
  out += ")";
  return out;
}

// Codes below 0x80 reuse the narrow form behind an L. Others show their low 32 bits in hex and the
// signed value in decimal, so 233 gives L'\xE9' (233) and -1 gives L'\xFFFFFFFF' (-1).
std::string quoted_wide_char(long long code) {
  if (code >= 0 && code < 0x80) return "L" + quoted_char(static_cast<char>(code), code);
  std::ostringstream hex;
  hex << std::uppercase << std::hex << static_cast<std::uint32_t>(code);
  return "L'\\x" + hex.str() + "' (" + std::to_string(code) + ")";
}

// Four digits is a minimum width, not a limit: 0xE9 gives U+00E9 and 0x1F600 gives U+1F600.
std::string code_point_text(char32_t code) {
  std::ostringstream text;
  text << "U+" << std::uppercase << std::hex << std::setfill('0') << std::setw(4)
       << static_cast<std::uint32_t>(code);
  return text.str();
}

// Bytes appear in memory order, joined in pairs by '-' with a space between pairs. The bytes 1, 2,
// 3, 4 give "4-byte object <01-02 03-04>".
std::string object_bytes(const unsigned char* bytes, std::size_t size) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = std::to_string(size) + "-byte object <";
  for (std::size_t i = 0; i < size; ++i) {
    if (i != 0) out += (i % 2 == 0) ? ' ' : '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0xF];
  }
  out += ">";
  return out;
}

// The prefix is repeated whenever the literal has to be split. With prefix L, the code 0xE9
// followed by 'a' gives L"\xE9" L"a"; followed by 'z', which is no hex digit, it stays one
// literal.
std::string quoted_wide_text(const char* prefix, std::u32string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = std::string(prefix) + '"';
  // A hex escape takes every hex digit after it, so a digit that follows one
  // starts a literal of its own.
  bool after_hex = false;
  for (const char32_t c : text) {
    const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (after_hex && digit) out += std::string("\" ") + prefix + '"';
    // Cleared for every character and set again only by the hex branch, so just the character
    // directly after a hex escape can cause a split.
    after_hex = false;
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\0': out += "\\0"; break;
      case U'\a': out += "\\a"; break;
      case U'\b': out += "\\b"; break;
      case U'\f': out += "\\f"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\v': out += "\\v"; break;
      default:
        if (c >= 0x20 && c < 0x7f) {
          out += static_cast<char>(c);
        } else {
          std::string digits;
          // The digits are taken from the low end and put in front, without leading zeros. Zero
          // would yield no digit at all, but the case for U'\0' above has already taken it.
          for (auto rest = static_cast<std::uint32_t>(c); rest != 0; rest >>= 4)
            digits.insert(digits.begin(), kHex[rest & 0xF]);
          out += "\\x" + digits;
          after_hex = true;
        }
    }
  }
  out += '"';
  return out;
}

// The name as GoogleTest gives it: the inline namespace of the standard
// library (libstdc++'s std::__cxx11, libc++'s std::__1) is left out at the
// start of the name only, and kept inside its template arguments
// (`std::vector<std::__cxx11::basic_string<...> >`). CMake's
// gtest_discover_tests builds CTest names from the listing's type, so they
// stay the names a GoogleTest build registers.
std::string type_name(const std::type_info& type) {
  std::string name = vorn::rt::demangle(type.name());
  static constexpr std::string_view kInline = "std::__";
  if (name.starts_with(kInline)) {
    const std::size_t end = name.find("::", kInline.size());
    // The erased part starts after "std" and stops before the next "::". In
    // "std::__cxx11::basic_string" `end` is 12, so nine characters go and "std::basic_string"
    // remains.
    if (end != std::string::npos) name.erase(3, end - 3);
  }
  return name;
}

namespace {

// The lines of a printed value for "With diff:": split at each escaped line
// feed ("\\n" as the printer writes it) but one at the very end, inside the
// quotes of a quoted text.
std::vector<std::string> escaped_lines(const std::string& value) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t end = value.size();
  // The outer quotes are dropped only when both are there and something stands between them; a
  // bare pair of quotes stays as it is.
  if (end > 2 && value.front() == '"' && value.back() == '"') {
    ++start;
    --end;
  }
  bool escaped = false;
  // The last character before `end` is never examined. A final escaped line feed therefore stays
  // part of its line and does not open an empty one.
  for (std::size_t i = start; i + 1 < end; ++i) {
    // The character after a backslash is consumed together with it. An escaped backslash followed
    // by the letter n is thus not taken for a line feed.
    if (escaped) {
      escaped = false;
      if (value[i] == 'n') {
        // The backslash is at i - 1, so the line ends just before it and the next one starts after
        // the 'n'.
        lines.push_back(value.substr(start, i - 1 - start));
        start = i + 1;
      }
    } else {
      escaped = value[i] == '\\';
    }
  }
  // The rest is added even when empty, so the result has at least one line.
  lines.push_back(value.substr(start, end - start));
  return lines;
}

// A step from the left lines to the right ones: `remove` uses up a left line, `add` a right line,
// `match` and `replace` one of each.
enum class Edit { match, add, remove, replace };

// The cheapest edits from `left` to `right`, a replacement costing a little
// more than an addition or a removal, so that GoogleTest's diffs come out
// line for line.
std::vector<Edit> optimal_edits(const std::vector<std::string>& left,
                                const std::vector<std::string>& right) {
  const std::size_t rows = left.size() + 1;
  const std::size_t columns = right.size() + 1;
  // Cell (l, r) holds the lowest cost found for turning the first l left lines into the first r
  // right lines, and `best` holds the last edit on that way. Both tables take (left + 1) * (right
  // + 1) entries, so long values cost memory and time in proportion to the product of their line
  // counts.
  std::vector<double> cost(rows * columns);
  std::vector<Edit> best(rows * columns);
  const auto at = [columns](std::size_t l, std::size_t r) { return l * columns + r; };
  // Against an empty right side everything is removed; against an empty left side, below,
  // everything is added. The entry at (0, 0) is never read as an edit, since the walk back stops
  // there.
  for (std::size_t l = 0; l < rows; ++l) {
    cost[at(l, 0)] = static_cast<double>(l);
    best[at(l, 0)] = Edit::remove;
  }
  for (std::size_t r = 1; r < columns; ++r) {
    cost[at(0, r)] = static_cast<double>(r);
    best[at(0, r)] = Edit::add;
  }
  for (std::size_t l = 0; l < left.size(); ++l) {
    for (std::size_t r = 0; r < right.size(); ++r) {
      if (left[l] == right[r]) {
        cost[at(l + 1, r + 1)] = cost[at(l, r)];
        best[at(l + 1, r + 1)] = Edit::match;
        continue;
      }
      const double add = cost[at(l + 1, r)];
      const double remove = cost[at(l, r + 1)];
      const double replace = cost[at(l, r)];
      // An addition or removal wins only when strictly cheaper than both other ways, and every tie
      // goes to the replacement. For one line "a" against one line "b", add and remove both start
      // from cost 1 and replace from 0, so the cell becomes a replacement at 1.00001.
      if (add < remove && add < replace) {
        cost[at(l + 1, r + 1)] = add + 1;
        best[at(l + 1, r + 1)] = Edit::add;
      } else if (remove < add && remove < replace) {
        cost[at(l + 1, r + 1)] = remove + 1;
        best[at(l + 1, r + 1)] = Edit::remove;
      } else {
        cost[at(l + 1, r + 1)] = replace + 1.00001;
        best[at(l + 1, r + 1)] = Edit::replace;
      }
    }
  }
  std::vector<Edit> edits;
  // Walks back from the full lengths to (0, 0), so the edits come out last first and are reversed
  // on return. The first row holds only additions and the first column only removals past (0, 0),
  // which keeps l and r from dropping below zero.
  for (std::size_t l = left.size(), r = right.size(); l > 0 || r > 0;) {
    const Edit edit = best[at(l, r)];
    edits.push_back(edit);
    if (edit != Edit::add) --l;
    if (edit != Edit::remove) --r;
  }
  return {edits.rbegin(), edits.rend()};
}

// One hunk: its context lines in place, and between two of them the removed
// lines before the added ones.
class Hunk {
 public:
  Hunk(std::size_t left_start, std::size_t right_start)
      : left_start_(left_start), right_start_(right_start) {}

  // Removed and added lines wait in their own buffers until a context line or text() flushes them.
  // This turns a run of replacements, pushed as -, +, -, +, into all the removals followed by all
  // the additions.
  void push(char kind, const std::string& line) {
    switch (kind) {
      case ' ':
        ++common_;
        // The waiting edits come before this context line in the text, so they have to be written
        // out first.
        flush();
        lines_ += ' ' + line + '\n';
        break;
      case '-':
        ++removes_;
        removed_ += '-' + line + '\n';
        break;
      default:
        ++adds_;
        added_ += '+' + line + '\n';
        break;
    }
  }
  bool has_edits() const { return adds_ != 0 || removes_ != 0; }

  // "@@ -{start},{length} +{start},{length} @@", a side without an edit left
  // out, then the lines.
  std::string text() {
    // Edits after the last context line are still in the buffers here. Without this flush a hunk
    // ending in an edit would lose them.
    flush();
    std::string out = "@@ ";
    if (removes_ != 0)
      out += "-" + std::to_string(left_start_) + "," + std::to_string(removes_ + common_);
    if (removes_ != 0 && adds_ != 0) out += " ";
    if (adds_ != 0)
      out += "+" + std::to_string(right_start_) + "," + std::to_string(adds_ + common_);
    return out + " @@\n" + lines_;
  }

 private:
  // Clearing both buffers is what keeps a second flush from repeating the lines.
  void flush() {
    lines_ += removed_ + added_;
    removed_.clear();
    added_.clear();
  }

  // Line numbers counted from 1, of the first line in the hunk on each side.
  std::size_t left_start_, right_start_;
  std::size_t adds_ = 0, removes_ = 0, common_ = 0;
  std::string lines_, removed_, added_;
};

// A unified diff with two lines of context, hunks closer than that joined.
std::string unified_diff(const std::vector<std::string>& left,
                         const std::vector<std::string>& right) {
  constexpr std::size_t kContext = 2;
  const std::vector<Edit> edits = optimal_edits(left, right);
  // The next unread left line, right line and edit. They run on from one hunk to the next and must
  // move together, as the line indexes are known only by replaying the edits.
  std::size_t l = 0, r = 0, e = 0;
  std::string out;
  while (e < edits.size()) {
    for (; e < edits.size() && edits[e] == Edit::match; ++e) {
      ++l;
      ++r;
    }
    const std::size_t prefix = std::min(l, kContext);
    Hunk hunk(l - prefix + 1, r - prefix + 1);
    for (std::size_t i = prefix; i > 0; --i) hunk.push(' ', left[l - i]);
    std::size_t suffix = 0;
    for (; e < edits.size(); ++e) {
      // Two context lines already follow the last edit. With three matches between two edits one
      // is left here, so the hunk goes on; with four, two are left, the hunk ends, and those two
      // become the next hunk's leading context.
      if (suffix >= kContext) {
        // Go on only if the next edit is near.
        std::size_t next = e;
        while (next < edits.size() && edits[next] == Edit::match) ++next;
        if (next == edits.size() || next - e >= kContext) break;
      }
      const Edit edit = edits[e];
      // Counts the matches since the last edit; any edit starts the count again.
      suffix = edit == Edit::match ? suffix + 1 : 0;
      // A matching line is taken from the left side, being the same on both. A replacement passes
      // this line and the next one, giving a '-' and a '+'.
      if (edit != Edit::add) hunk.push(edit == Edit::match ? ' ' : '-', left[l]);
      if (edit == Edit::add || edit == Edit::replace) hunk.push('+', right[r]);
      if (edit != Edit::add) ++l;
      if (edit != Edit::remove) ++r;
    }
    // Only matching lines were left, so this hunk is bare context and must not be printed. Two
    // equal inputs end here as well, with an empty diff.
    if (!hunk.has_edits()) break;
    out += hunk.text();
  }
  return out;
}

}  // namespace

AssertionResult EqFailure(const char* lhs_expression, const char* rhs_expression,
                          const std::string& lhs_value, const std::string& rhs_value,
                          bool ignoring_case) {
  AssertionResult failure = AssertionFailure();
  failure << "Expected equality of these values:\n  " << lhs_expression;
  // For a literal such as 5 the value reads the same as the expression, and the "Which is" line
  // would say nothing new.
  if (lhs_value != lhs_expression) failure << "\n    Which is: " << lhs_value;
  failure << "\n  " << rhs_expression;
  if (rhs_value != rhs_expression) failure << "\n    Which is: " << rhs_value;
  if (ignoring_case) failure << "\nIgnoring case";
  // Values of several lines: which lines differ.
  if (!lhs_value.empty() && !rhs_value.empty()) {
    const std::vector<std::string> lhs_lines = escaped_lines(lhs_value);
    const std::vector<std::string> rhs_lines = escaped_lines(rhs_value);
    // One side with several lines is enough for a diff; when both fit on one line the values above
    // already show the difference.
    if (lhs_lines.size() > 1 || rhs_lines.size() > 1)
      failure << "\nWith diff:\n" << unified_diff(lhs_lines, rhs_lines);
  }
  return failure;
}

AssertionResult CmpFailure(const char* lhs_expression, const char* rhs_expression, const char* op,
                           const std::string& lhs_value, const std::string& rhs_value) {
  return AssertionFailure() << "Expected: (" << lhs_expression << ") " << op << " ("
                            << rhs_expression << "), actual: " << lhs_value << " vs "
                            << rhs_value;
}

AssertionResult BoolFailure(const char* expression, const AssertionResult& result,
                            const char* actual, const char* expected) {
  AssertionResult failure = AssertionFailure();
  failure << "Value of: " << expression << "\n  Actual: " << actual;
  // The bracketed part appears only if the result carries a message of its own.
  if (*result.message() != '\0') failure << " (" << result.message() << ")";
  failure << "\nExpected: " << expected;
  return failure;
}

namespace {

// A null pointer shows as NULL without quotes, which tells it apart from the text "NULL".
std::string c_string_text(const char* s) { return s == nullptr ? "NULL" : quoted_text(s); }

// STRNE and STRCASENE show their texts between quotes as they are, not
// escaped, and a null one as "(null)", as GoogleTest's do.
std::string raw_c_string_text(const char* s) {
  return std::string("\"") + (s == nullptr ? "(null)" : s) + "\"";
}

// Null equals only null, so a null pointer and "" differ. The check also keeps null away from the
// library comparisons, which need valid strings.
bool c_strings_equal(const char* a, const char* b, bool ignoring_case) {
  if (a == nullptr || b == nullptr) return a == b;
  return ignoring_case ? strcasecmp(a, b) == 0 : std::strcmp(a, b) == 0;
}

}  // namespace

// The values are turned into text only after the comparison has failed, so a passing assertion
// does no formatting.
AssertionResult CmpHelperSTREQ(const char* lhs_expression, const char* rhs_expression,
                               const char* lhs, const char* rhs) {
  if (c_strings_equal(lhs, rhs, false)) return AssertionSuccess();
  return EqFailure(lhs_expression, rhs_expression, c_string_text(lhs), c_string_text(rhs), false);
}

AssertionResult CmpHelperSTRCASEEQ(const char* lhs_expression, const char* rhs_expression,
                                   const char* lhs, const char* rhs) {
  if (c_strings_equal(lhs, rhs, true)) return AssertionSuccess();
  return EqFailure(lhs_expression, rhs_expression, c_string_text(lhs), c_string_text(rhs), true);
}

AssertionResult CmpHelperSTRNE(const char* lhs_expression, const char* rhs_expression,
                               const char* lhs, const char* rhs) {
  if (!c_strings_equal(lhs, rhs, false)) return AssertionSuccess();
  return CmpFailure(lhs_expression, rhs_expression, "!=", raw_c_string_text(lhs),
                    raw_c_string_text(rhs));
}

AssertionResult CmpHelperSTRCASENE(const char* lhs_expression, const char* rhs_expression,
                                   const char* lhs, const char* rhs) {
  if (!c_strings_equal(lhs, rhs, true)) return AssertionSuccess();
  // Written out here because the note about case stands between the expressions and the values,
  // where CmpFailure has no room for it.
  return AssertionFailure() << "Expected: (" << lhs_expression << ") != (" << rhs_expression
                            << ") (ignoring case), actual: " << raw_c_string_text(lhs) << " vs "
                            << raw_c_string_text(rhs);
}

namespace {

// The same null rule as for narrow strings: two nulls are equal, one null is not.
bool wide_strings_equal(const wchar_t* a, const wchar_t* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return std::wcscmp(a, b) == 0;
}

}  // namespace

AssertionResult CmpHelperSTREQ(const char* lhs_expression, const char* rhs_expression,
                               const wchar_t* lhs, const wchar_t* rhs) {
  if (wide_strings_equal(lhs, rhs)) return AssertionSuccess();
  return EqFailure(lhs_expression, rhs_expression, PrintToString(lhs), PrintToString(rhs), false);
}

AssertionResult CmpHelperSTRNE(const char* lhs_expression, const char* rhs_expression,
                               const wchar_t* lhs, const wchar_t* rhs) {
  if (!wide_strings_equal(lhs, rhs)) return AssertionSuccess();
  return CmpFailure(lhs_expression, rhs_expression, "!=", PrintToString(lhs), PrintToString(rhs));
}

namespace {

// The distance in units in the last place, through the sign-and-magnitude
// bits mapped onto a biased unsigned scale.
template <class F, class Bits>
bool within_four_ulps(F a, F b) {
  // NaN equals nothing, itself included. The bit comparison alone would find two identical NaNs at
  // distance zero.
  if (std::isnan(a) || std::isnan(b)) return false;
  Bits ua;
  Bits ub;
  // Copying is the well-defined way to read the bits of a floating value. Bits must have the size
  // of F, as the pairs used by almost_equal do.
  std::memcpy(&ua, &a, sizeof a);
  std::memcpy(&ub, &b, sizeof b);
  constexpr Bits sign = Bits{1} << (sizeof(Bits) * 8 - 1);
  // Negative values are mirrored below the sign value and positive ones lie above it, so
  // neighbouring numbers stay neighbours across zero. For float, +0 and -0 both map to 0x80000000,
  // and the smallest negative value, 0x80000001, maps to 0x7FFFFFFF.
  const auto biased = [](Bits u) { return (u & sign) ? ~u + 1 : u | sign; };
  const Bits x = biased(ua);
  const Bits y = biased(ub);
  // The smaller is taken from the larger because an unsigned difference the other way would wrap.
  // Infinity lies one step past the largest finite value, so those two count as almost equal.
  return (x >= y ? x - y : y - x) <= 4;
}

template <class F>
std::string with_digits(F value, int digits) {
  std::ostringstream os;
  os << std::setprecision(digits) << value;
  return os.str();
}

}  // namespace

bool almost_equal(float lhs, float rhs) { return within_four_ulps<float, std::uint32_t>(lhs, rhs); }
bool almost_equal(double lhs, double rhs) {
  return within_four_ulps<double, std::uint64_t>(lhs, rhs);
}

// For an IEEE float digits10 is 6, giving 8 significant digits; for a double it is 15, giving 17.
// Close values that failed a comparison then rarely print alike.
std::string precise_text(float value) {
  return with_digits(value, std::numeric_limits<float>::digits10 + 2);
}
std::string precise_text(double value) {
  return with_digits(value, std::numeric_limits<double>::digits10 + 2);
}

AssertionResult DoubleNearPredFormat(const char* expr1, const char* expr2,
                                     const char* abs_error_expr, double val1, double val2,
                                     double abs_error) {
  const double diff = std::fabs(val1 - val2);
  // The bound is inclusive. A NaN difference compares false and therefore ends in the failure
  // below.
  if (diff <= abs_error) return AssertionSuccess();
  return AssertionFailure() << "The difference between " << expr1 << " and " << expr2 << " is "
                            << precise_text(diff) << ", which exceeds " << abs_error_expr
                            << ", where\n"
                            << expr1 << " evaluates to " << precise_text(val1) << ",\n"
                            << expr2 << " evaluates to " << precise_text(val2) << ", and\n"
                            << abs_error_expr << " evaluates to " << precise_text(abs_error)
                            << ".";
}

namespace {

template <class F>
AssertionResult floating_le(const char* expr1, const char* expr2, F val1, F val2) {
  // Slightly greater still passes when within the four steps of almost_equal. If either value is
  // NaN both tests are false and the assertion fails.
  if (val1 < val2 || almost_equal(val1, val2)) return AssertionSuccess();
  return AssertionFailure() << "Expected: (" << expr1 << ") <= (" << expr2 << ")\n"
                            << "  Actual: " << precise_text(val1) << " vs " << precise_text(val2);
}

}  // namespace

// Call this only while an exception is being handled: the bare `throw` raises the current one
// again to find its type, and with none it ends the program.
ThrowOutcome describe_current_exception() {
  try {
    throw;
  } catch (vorn::rt::ForcedUnwind&) {
    // The runner's own exceptions travel on to whoever called this. Their handlers must come
    // before the general ones, or a failure, a skip or a forced unwind could be described as
    // something the tested statement threw.
    throw;
  } catch (const vorn::rt::Failure&) {
    throw;
  } catch (const vorn::rt::Skip&) {
    throw;
  } catch (const std::exception& e) {
    // typeid on a reference to a polymorphic class names the dynamic type, so a std::runtime_error
    // caught here as std::exception shows under its own name.
    return {ThrowOutcome::std_exception,
            type_name(typeid(e)) + " with description \"" + description_of(e) + "\""};
  } catch (...) {
    // Nothing can be said about an object of unknown type, so the description stays empty and the
    // failure texts go by the kind alone.
    return {ThrowOutcome::other, {}};
  }
}

AssertionResult ThrowFailure(const char* statement, const char* expected_type,
                             const ThrowOutcome& outcome) {
  AssertionResult failure = AssertionFailure();
  failure << "Expected: " << statement << " throws an exception of type " << expected_type
          << ".\n  Actual: ";
  switch (outcome.kind) {
    case ThrowOutcome::nothing: failure << "it throws nothing."; break;
    case ThrowOutcome::std_exception: failure << "it throws " << outcome.description << "."; break;
    // Reached for an exception outside std::exception, which has no description to show.
    default: failure << "it throws a different type."; break;
  }
  return failure;
}

AssertionResult AnyThrowFailure(const char* statement) {
  return AssertionFailure() << "Expected: " << statement
                            << " throws an exception.\n  Actual: it doesn't.";
}

AssertionResult NoThrowFailure(const char* statement, const ThrowOutcome& outcome) {
  AssertionResult failure = AssertionFailure();
  failure << "Expected: " << statement << " doesn't throw an exception.\n  Actual: it throws";
  // Other exceptions have no description, and the sentence then closes as "it throws."
  if (outcome.kind == ThrowOutcome::std_exception) failure << " " << outcome.description;
  failure << ".";
  return failure;
}

AssertionResult NoFatalFailureFailure(const char* statement, int /*before*/) {
  return AssertionFailure() << "Expected: " << statement
                            << " doesn't generate new fatal failures in the current thread.\n"
                               "  Actual: it does.";
}

}  // namespace internal

AssertionResult FloatLE(const char* expr1, const char* expr2, float val1, float val2) {
  return internal::floating_le(expr1, expr2, val1, val2);
}

AssertionResult DoubleLE(const char* expr1, const char* expr2, double val1, double val2) {
  return internal::floating_le(expr1, expr2, val1, val2);
}

}  // namespace testing
