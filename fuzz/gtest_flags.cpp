// Fuzz target: the GoogleTest front-end's flags and filter language.
//
// - filter_matches agrees with an independent reading of GoogleTest's
//   filter ("POSITIVE[-NEGATIVE]", ':'-separated patterns of '*' and '?'
//   matched by dynamic programming, an empty positive part "*" only when a
//   negative part follows), for every name given.
// - read_gtest_flags takes out of the arguments exactly the --gtest_ ones
//   before the first "--" (the program kept), stores each value in its
//   GTEST_FLAG variable, and refuses with the documented text the first
//   unknown flag, missing value or bad value.
// - output_path gives a path or an error, never both, and the path of a
//   directory ends with the program's base name.
//
// Input: byte 0 chooses what is checked; then NUL-separated pieces. For the
// filter, the first piece is the filter and the others are names; for the
// flags, the pieces are the arguments after the program; for the output,
// the first piece is the value and the second the program.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common.hpp"
#include "flags.hpp"
#include "gtest/gtest-flags.h"

using namespace testing::internal;

namespace {

// Whether `name` matches `pattern` as a whole: '*' any text, '?' any byte.
bool glob(std::string_view pattern, std::string_view name) {
  // can[j]: the pattern's first i bytes match the name's first j.
  std::vector<char> can(name.size() + 1, 0), next(name.size() + 1, 0);
  can[0] = 1;
  for (char p : pattern) {
    std::fill(next.begin(), next.end(), 0);
    if (p == '*') {
      bool any = false;
      for (std::size_t j = 0; j <= name.size(); ++j) next[j] = any = any || can[j];
    } else {
      for (std::size_t j = 1; j <= name.size(); ++j)
        next[j] = can[j - 1] && (p == '?' || p == name[j - 1]);
    }
    can.swap(next);
  }
  return can[name.size()];
}

std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> out;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(at, start);
    out.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

bool any_glob(std::string_view patterns, std::string_view name) {
  for (std::string_view p : split(patterns, ':'))
    if (glob(p, name)) return true;
  return false;
}

bool reference_filter(std::string_view filter, std::string_view name) {
  const std::size_t dash = filter.find('-');
  if (dash == std::string_view::npos) return any_glob(filter, name);
  std::string_view positive = filter.substr(0, dash);
  if (positive.empty()) positive = "*";
  return any_glob(positive, name) && !any_glob(filter.substr(dash + 1), name);
}

struct FlagRow {
  const char* name;
  char kind;  // b(oolean), t(ext), i(nteger)
};
const FlagRow kFlags[] = {
    {"filter", 't'}, {"list_tests", 'b'}, {"output", 't'}, {"shuffle", 'b'},
    {"random_seed", 'i'}, {"repeat", 'i'}, {"also_run_disabled_tests", 'b'},
    {"fail_fast", 'b'}, {"brief", 'b'}, {"color", 't'}, {"break_on_failure", 'b'},
    {"death_test_style", 't'}, {"recreate_environments_when_repeating", 'b'},
    {"print_time", 'b'}, {"print_utf8", 'b'}, {"stack_trace_depth", 'i'},
    {"catch_exceptions", 'b'}, {"throw_on_failure", 'b'},
    {"install_failure_signal_handler", 'b'}, {"show_internal_stack_frames", 'b'},
};

std::optional<long long> reference_integer(std::string_view v) {
  std::size_t i = 0;
  bool negative = false;
  if (!v.empty() && (v[0] == '+' || v[0] == '-')) negative = v[i++] == '-';
  if (i == v.size()) return std::nullopt;
  long long n = 0;
  for (; i < v.size(); ++i) {
    if (v[i] < '0' || v[i] > '9') return std::nullopt;
    n = n * 10 + (v[i] - '0');
    if (n > 1LL << 40) return std::nullopt;
  }
  return negative ? -n : n;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The error the reference gives one --gtest_ argument; nothing when taken.
std::optional<std::string> reference_flag(const std::string& arg) {
  const std::size_t equals = arg.find('=');
  const std::string name = arg.substr(8, equals == std::string::npos ? std::string::npos : equals - 8);
  const FlagRow* row = nullptr;
  for (const FlagRow& f : kFlags)
    if (name == f.name) row = &f;
  if (row == nullptr) return "unsupported GoogleTest flag `" + arg + "` (see --help for those accepted)";
  const std::string source = "--gtest_" + name;
  if (row->kind == 'b') return std::nullopt;
  if (equals == std::string::npos) return source + " needs a value (" + source + "=...)";
  const std::string value = arg.substr(equals + 1);
  if (row->kind == 'i') {
    const auto n = reference_integer(value);
    if (!n || *n < INT32_MIN || *n > INT32_MAX) return source + " must be an integer (was `" + value + "`)";
    if (name == "random_seed" && *n < 0) return source + " must be an integer >= 0 (was `" + value + "`)";
    return std::nullopt;
  }
  if (name == "color") {
    const std::string v = lower(value);
    for (const char* ok : {"auto", "yes", "true", "t", "1", "no", "false", "f", "0"})
      if (v == ok) return std::nullopt;
    return source + " must be yes, no or auto (was `" + value + "`)";
  }
  if (name == "death_test_style" && value != "fast" && value != "threadsafe")
    return source + " must be fast or threadsafe (was `" + value + "`)";
  return std::nullopt;
}

void reset_flags() {
  testing::FLAGS_gtest_filter = "*";
  testing::FLAGS_gtest_output.clear();
  testing::FLAGS_gtest_repeat = 1;
  testing::FLAGS_gtest_random_seed = 0;
  testing::FLAGS_gtest_color = "auto";
  testing::FLAGS_gtest_death_test_style = "fast";
}

void check_filter(const std::vector<std::string>& pieces, const std::string& where) {
  if (pieces.empty()) return;
  const std::string& filter = pieces[0];
  for (std::size_t k = 1; k < pieces.size(); ++k) {
    const bool got = filter_matches(filter, pieces[k]);
    FUZZ_CHECK(got == reference_filter(filter, pieces[k]),
               where + "\nname " + fuzz::printable(pieces[k]) + "\ngot " + (got ? "match" : "no match"));
  }
}

void check_flags(const std::vector<std::string>& pieces, const std::string& where) {
  std::vector<std::string> args{"prog"};
  for (std::string piece : pieces) {
    // A flag file would be read from the disk (or from a device for ever).
    if (piece.starts_with("--gtest_flagfile")) piece.replace(8, 8, "flagfilE");
    args.push_back(std::move(piece));
  }
  const std::vector<std::string> given = args;
  reset_flags();
  std::vector<std::string> kept = args;
  const std::optional<std::string> error = read_gtest_flags(kept);

  std::vector<std::string> want_kept{given[0]};
  std::optional<std::string> want_error;
  bool ended = false;
  std::optional<std::string> last_filter, last_output;
  std::optional<long long> last_repeat;
  for (std::size_t i = 1; i < given.size(); ++i) {
    const std::string& a = given[i];
    if (ended || !a.starts_with("--gtest_")) {
      if (a == "--") ended = true;
      want_kept.push_back(a);
      continue;
    }
    std::optional<std::string> e = reference_flag(a);
    if (e && !want_error) want_error = e;
    if (!e) {
      const std::size_t eq = a.find('=');
      const std::string name = a.substr(8, eq == std::string::npos ? eq : eq - 8);
      if (name == "filter") last_filter = a.substr(eq + 1);
      if (name == "output") last_output = a.substr(eq + 1);
      if (name == "repeat") last_repeat = reference_integer(a.substr(eq + 1));
    }
  }
  FUZZ_CHECK(kept == want_kept, where + "\nkept " + std::to_string(kept.size()) + " of " +
                                    std::to_string(given.size()) + ", want " + std::to_string(want_kept.size()));
  FUZZ_CHECK(error == want_error, where + "\ngot  " + fuzz::printable(error.value_or("(none)")) +
                                      "\nwant " + fuzz::printable(want_error.value_or("(none)")));
  if (last_filter) FUZZ_CHECK(testing::FLAGS_gtest_filter == *last_filter, where);
  if (last_output) FUZZ_CHECK(testing::FLAGS_gtest_output == *last_output, where);
  if (last_repeat) FUZZ_CHECK(testing::FLAGS_gtest_repeat == *last_repeat, where);

  // Whatever was stored, the flags in force are read without fault, and a
  // value no flag could give is the only refusal.
  GtestFlags flags;
  const std::optional<std::string> in_force = flags_in_force(flags);
  FUZZ_CHECK(!in_force, where + "\nflags_in_force: " + fuzz::printable(in_force.value_or("")));
  if (last_filter) FUZZ_CHECK(flags.filter.value_or("*") == *last_filter, where);
}

void check_output(const std::vector<std::string>& pieces, const std::string& where) {
  const std::string value = pieces.empty() ? std::string() : pieces[0];
  const std::string program = pieces.size() > 1 ? pieces[1] : std::string("dir/prog");
  const OutputPath out = output_path(value, program);
  FUZZ_CHECK(out.path.has_value() != out.error.has_value(), where);
  const std::string format = value.substr(0, value.find(':'));
  FUZZ_CHECK(out.error.has_value() == (format != "xml" && format != "json"), where);
  if (!out.path) return;
  FUZZ_CHECK(!out.path->empty(), where);
  const std::string extension = format == "xml" ? ".xml" : ".json";
  const std::size_t colon = value.find(':');
  const std::string path = colon == std::string::npos ? std::string() : value.substr(colon + 1);
  if (path.empty()) FUZZ_CHECK(*out.path == "test_detail" + extension, where);
  else if (path.back() == '/') {
    const std::string base = program.substr(program.rfind('/') == std::string::npos ? 0 : program.rfind('/') + 1);
    FUZZ_CHECK(*out.path == path + base + extension, where + "\npath " + fuzz::printable(*out.path));
  } else {
    FUZZ_CHECK(*out.path == path, where);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 4096) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<std::string> pieces = fuzz::split_nul(rest);
  const std::string where = "input " + fuzz::printable(rest);
  switch (data[0] % 3) {
    case 0: check_filter(pieces, where); break;
    case 1: check_flags(pieces, where); break;
    default: check_output(pieces, where); break;
  }
  return 0;
}
