// Fuzz target: the command-line tokeniser (parse_command_line) on arbitrary
// argument vectors, against the executable's option table or a table made
// from the input. Checks it against an independent implementation of the
// rules: the same occurrences and free arguments, or the same first error;
// every error message has one of the four forms; the queries agree with the
// occurrences.
//
// Input: byte 0 chooses the table (even: the executable's; odd: a table made
// from the following bytes: a count, then three bytes per row). The rest,
// split at NUL bytes and made valid UTF-8, is the argument list.
#include <cstdint>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "common.hpp"
#include "reference_tokeniser.hpp"
#include "vorn/runner/option_table.hpp"
#include "vorn/runner/option_parser.hpp"

using namespace vorn::runner;

namespace {

const char* const kLongNames[] = {"alpha", "beta", "gamma", "list",    "skip", "exact", "x-y",
                                  "help",  "q",    "ab",    "a",       "Z",    "b-",    "zz",
                                  "format", "test-threads"};
const char kShortNames[] = "abhqZxyz0123AB-=?";

bool message_has_known_form(const std::string& m) {
  auto quoted_form = [&](const char* prefix, const char* suffix) {
    std::size_t lp = std::strlen(prefix), ls = std::strlen(suffix);
    return m.size() >= lp + ls && m.compare(0, lp, prefix) == 0 &&
           m.compare(m.size() - ls, ls, suffix) == 0;
  };
  return quoted_form("Unrecognized option: '", "'") ||
         quoted_form("Argument to option '", "' missing") ||
         quoted_form("Option '", "' given more than once") ||
         quoted_form("Option '", "' does not take an argument");
}

struct Table {
  OptionTable table;
  std::vector<fuzz::RefSpec> ref;
  std::vector<std::string> long_storage;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  Table t;
  t.long_storage.reserve(32);
  std::size_t pos = 1;
  const bool own_table = (data[0] & 1) != 0;
  if (!own_table) {
    t.table = option_table();
    for (const OptionSpec& s : t.table) {
      fuzz::RefSpec r;
      r.short_name = s.short_name;
      if (s.long_name) r.long_name = std::string(*s.long_name);
      r.takes_value = s.takes_value;
      r.repeatable = s.repeatable;
      t.ref.push_back(r);
    }
  } else {
    if (pos >= size) return 0;
    std::size_t rows = data[pos++] % 9;
    for (std::size_t k = 0; k < rows && pos + 3 <= size; ++k, pos += 3) {
      std::uint8_t flags = data[pos], sh = data[pos + 1], lg = data[pos + 2];
      fuzz::RefSpec r;
      if (flags & 4) r.short_name = kShortNames[sh % (sizeof kShortNames - 1)];
      if (flags & 8) {
        std::string name = kLongNames[lg % (sizeof kLongNames / sizeof *kLongNames)];
        if (name.size() >= 2) r.long_name = name;  // a one-byte long name is unreachable
      }
      if (!r.short_name && !r.long_name) continue;
      r.takes_value = flags & 1;
      r.repeatable = flags & 2;
      bool clash = false;
      for (const auto& o : t.ref) {
        clash = clash || (r.short_name && o.short_name == r.short_name) ||
                (r.long_name && o.long_name == r.long_name);
      }
      if (clash) continue;
      t.ref.push_back(r);
    }
    for (const auto& r : t.ref) {
      OptionSpec s;
      s.short_name = r.short_name;
      if (r.long_name) {
        t.long_storage.push_back(*r.long_name);
        s.long_name = std::string_view(t.long_storage.back());
      }
      s.hint = r.takes_value ? "VALUE" : "";
      s.description = "description";
      s.takes_value = r.takes_value;
      s.repeatable = r.repeatable;
      t.table.push_back(s);
    }
  }
  // Arguments are UTF-8 text by the time they are parsed (the process
  // refuses others); make ill-formed pieces well-formed.
  std::vector<std::string> args = fuzz::split_nul(in.substr(std::min(pos, size)));
  for (std::string& a : args) a = fuzz::reference_decode(a);

  auto got = parse_command_line(t.table, args);
  auto want = fuzz::reference_tokenise(t.ref, args);

  if (auto* e = std::get_if<CommandLineError>(&got)) {
    std::string m = e->message();
    FUZZ_CHECK(message_has_known_form(m), fuzz::printable(m));
    auto* w = std::get_if<fuzz::RefError>(&want);
    FUZZ_CHECK(w != nullptr, "refused: " + fuzz::printable(m));
    FUZZ_CHECK(m == w->message, "got " + fuzz::printable(m) + "\nwant " + fuzz::printable(w->message));
    return 0;
  }
  auto* w = std::get_if<fuzz::RefParsed>(&want);
  FUZZ_CHECK(w != nullptr, "accepted, want " + fuzz::printable(std::get<fuzz::RefError>(want).message));
  const ParsedCommandLine& p = std::get<ParsedCommandLine>(got);
  FUZZ_CHECK(p.free == w->free);
  FUZZ_CHECK(p.occurrences.size() == t.ref.size());
  for (std::size_t k = 0; k < t.ref.size(); ++k) {
    FUZZ_CHECK(p.occurrences[k] == w->occurrences[k], "row " + std::to_string(k));
    const fuzz::RefSpec& r = t.ref[k];
    std::vector<std::string> names;
    if (r.long_name) names.push_back(*r.long_name);
    if (r.short_name) names.push_back(std::string(1, *r.short_name));
    std::vector<std::string> vals;
    for (const auto& o : w->occurrences[k])
      if (o) vals.push_back(*o);
    for (const std::string& name : names) {
      FUZZ_CHECK(p.present(name) == !w->occurrences[k].empty(), name);
      if (r.takes_value) {
        FUZZ_CHECK(p.values(name) == vals, name);
        if (!r.repeatable) {
          std::optional<std::string> v;
          if (!vals.empty()) v = vals.front();
          FUZZ_CHECK(p.value(name) == v, name);
        }
      }
    }
  }
  return 0;
}
