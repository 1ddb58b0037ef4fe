// The tokeniser and the usage renderer, on small tables and on the
// executable's own table.
#include <string>
#include <variant>
#include <vector>

#include "vorn/runner/option_table.hpp"
#include "vorn/runner/option_parser.hpp"
#include "vorn/test.hpp"

namespace runner::option_parser {

using vorn::runner::CommandLineError;
using vorn::runner::OptionSpec;
using vorn::runner::OptionTable;
using vorn::runner::ParsedCommandLine;
using vorn::runner::parse_command_line;
using vorn::runner::render_usage;

namespace {

// A table with the shapes that matter: flags with and without a short name,
// value-taking options under either name, a short-only one, a repeatable one
// and a one-byte long name.
const OptionTable& sample_table() {
  static const OptionTable table = {
      {{}, "exact", "", "Exact", false, false},
      {'h', "help", "", "Help", false, false},
      {'q', "quiet", "", "Quiet", false, false},
      {{}, "test-threads", "n", "Threads", true, false},
      {{}, "skip", "FILTER", "Skip", true, true},
      {'Z', {}, "opt", "Z", true, false},
      {{}, "list", "", "List", false, false},
      {{}, "x", "", "One-byte long name", false, false},
  };
  return table;
}

// A compact picture of a parse: "error: {message}", or every occurrence as
// "name" / "name=value" in table order followed by "| free..." .
std::string describe(const std::vector<std::string>& args) {
  const OptionTable& table = sample_table();
  auto result = parse_command_line(table, args);
  if (auto* e = std::get_if<CommandLineError>(&result)) return "error: " + e->message();
  const auto& p = std::get<ParsedCommandLine>(result);
  std::string out;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::string name = table[i].long_name ? std::string(*table[i].long_name)
                                                : std::string(1, *table[i].short_name);
    for (const auto& occ : p.occurrences[i]) {
      if (!out.empty()) out += ' ';
      out += name;
      if (occ) out += "=" + *occ;
    }
  }
  out += " |";
  for (const std::string& f : p.free) out += " [" + f + "]";
  return out;
}

struct Case {
  std::vector<std::string> args;
  const char* expected;
};

}  // namespace

VORN_TEST(tokenises_the_documented_cases) {
  const std::vector<Case> cases = {
      // Free arguments, "--" and mixing.
      {{}, " |"},
      {{"", "-"}, " | [] [-]"},
      {{"a", "--exact", "b"}, "exact | [a] [b]"},
      {{"--", "--list", "-q", "--"}, " | [--list] [-q] [--]"},
      {{"a", "--", ""}, " | [a] []"},
      // Unknown names, as typed, without dashes.
      {{"-1"}, "error: Unrecognized option: '1'"},
      {{"---x"}, "error: Unrecognized option: '-x'"},
      {{"--=x"}, "error: Unrecognized option: ''"},
      {{"--Exact"}, "error: Unrecognized option: 'Exact'"},
      {{"--exa"}, "error: Unrecognized option: 'exa'"},
      {{"-q=x"}, "error: Unrecognized option: '='"},
      {{"-qé"}, "error: Unrecognized option: 'é'"},
      // Attached values.
      {{"--exact=yes"}, "error: Option 'exact' does not take an argument"},
      {{"--exact="}, "error: Option 'exact' does not take an argument"},
      {{"--test-threads="}, "test-threads= |"},
      {{"--test-threads=a=b"}, "test-threads=a=b |"},
      {{"--h=1"}, "error: Option 'h' does not take an argument"},
      // Values taken from the next argument, whatever it looks like.
      {{"--skip", "--exact"}, "skip=--exact |"},
      {{"--skip", "--"}, "skip=-- |"},
      {{"--test-threads", "-1"}, "test-threads=-1 |"},
      {{"--test-threads"}, "error: Argument to option 'test-threads' missing"},
      {{"-Z"}, "error: Argument to option 'Z' missing"},
      {{"--Z"}, "error: Argument to option 'Z' missing"},
      // Clusters and one-byte long names.
      {{"-qh"}, "help quiet |"},
      {{"-hZ", "v"}, "help Z=v |"},
      {{"-Zunstable-options"}, "Z=unstable-options |"},
      {{"-qZ"}, "error: Argument to option 'Z' missing"},
      {{"-qa"}, "error: Unrecognized option: 'a'"},
      {{"--h"}, "help |"},
      {{"--Z", "v"}, "Z=v |"},
      {{"--Z=v"}, "Z=v |"},
      {{"--x"}, "x |"},
      // Repeats: counted across both names, reported by long name, in table
      // order, and only when no argument was refused.
      {{"--skip", "a", "--skip=b"}, "skip=a skip=b |"},
      {{"--list", "--list"}, "error: Option 'list' given more than once"},
      {{"--list", "--list", "--bogus"}, "error: Unrecognized option: 'bogus'"},
      {{"--list", "--list", "--exact"}, "error: Option 'list' given more than once"},
      {{"-q", "--quiet"}, "error: Option 'quiet' given more than once"},
      {{"-qq"}, "error: Option 'quiet' given more than once"},
      {{"--list", "--list", "-h", "--help"}, "error: Option 'help' given more than once"},
      {{"-Za", "-Zb"}, "error: Option 'Z' given more than once"},
      {{"--list", "--list", "--test-threads"}, "error: Argument to option 'test-threads' missing"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += "<" + a + ">";
    VORN_ASSERT_EQ(joined + " " + describe(c.args), joined + " " + c.expected);
  }
}

VORN_TEST(queries_find_options_by_either_name) {
  const OptionTable& table = sample_table();
  const std::vector<std::string> args = {"-h", "--skip", "a", "-Zv", "--x", "--skip=b"};
  auto result = parse_command_line(table, args);
  VORN_ASSERT(std::holds_alternative<ParsedCommandLine>(result));
  const auto& p = std::get<ParsedCommandLine>(result);
  VORN_ASSERT(p.present("h"));
  VORN_ASSERT(p.present("help"));
  VORN_ASSERT(!p.present("q"));
  VORN_ASSERT(!p.present("quiet"));
  VORN_ASSERT(p.present("Z"));
  VORN_ASSERT_EQ(p.value("Z").value_or("<none>"), "v");
  VORN_ASSERT_EQ(p.value("skip").value_or("<none>"), "a");
  VORN_ASSERT(!p.value("test-threads").has_value());
  VORN_ASSERT(p.present("x"));  // a one-byte name falls back to a long name
  const std::vector<std::string> skips = p.values("skip");
  VORN_ASSERT_EQ(skips.size(), 2u);
  VORN_ASSERT_EQ(skips[0], "a");
  VORN_ASSERT_EQ(skips[1], "b");
  VORN_ASSERT(p.values("test-threads").empty());
}

namespace {

// The rows of the rendered usage text, between "Options:\n" and the end.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

bool contains_block(const std::string& usage, const std::string& block) {
  return usage.find("\n" + block + "\n") != std::string::npos;
}

}  // namespace

VORN_TEST(renders_the_executable_table_rows) {
  const std::string usage = render_usage(vorn::runner::option_table(), "Usage: prog");
  VORN_ASSERT(usage.starts_with("Usage: prog\n\nOptions:\n"));
  VORN_ASSERT(usage.ends_with("SEED\n"));
  const std::string pad(24, ' ');
  const std::vector<std::string> blocks = {
      "    -h, --help          Display this message",
      "        --logfile PATH  Write logs to the specified file (deprecated)",
      "        --include-ignored \n" + pad + "Run ignored and not ignored tests",
      "        --no-capture    don't capture stdout/stderr of each task, allow\n" + pad +
          "printing directly",
      "        --color auto|always|never\n" + pad + "Configure coloring of output:\n" + pad +
          "auto = colorize if stdout is a tty and tests are run\n" + pad +
          "on serially (default);\n" + pad + "always = always colorize output;\n" + pad +
          "never = never colorize output;",
      "    -Z unstable-options Enable preview-only flags:\n" + pad +
          "unstable-options = Allow use of experimental features",
      "    -q, --quiet         Display one character per test instead of one line.\n" + pad +
          "Alias to --format=terse",
  };
  for (const std::string& block : blocks) VORN_ASSERT_EQ(contains_block(usage, block) ? block : "", block);
  // Every row fits: 24 columns of indentation and at most 54 bytes of text,
  // except a block whose names push the description down.
  for (const std::string& line : lines_of(usage)) {
    if (line.starts_with(pad)) VORN_ASSERT(line.size() <= 24 + 54);
  }
  // The hidden flag is not part of the table.
  VORN_ASSERT(usage.find("nocapture") == std::string::npos);
  VORN_ASSERT_EQ(vorn::runner::option_table().size(), 23u);
}

VORN_TEST(rewraps_descriptions) {
  const std::string word60(60, 'v');
  // 54 bytes fit exactly ("x " + 52 bytes), one more does not; a longer word stands
  // alone on its row.
  const std::string b_desc = "x " + std::string(52, 'y') + " z " + word60 + " end";
  const OptionTable table = {
      // Indentation, blank lines, CRLF and runs of (Unicode) whitespace go.
      {{}, "a", "", "  first\xC2\xA0\xC2\xA0line \r\n\n\t  second\xE3\x80\x80line  \n  ", false, false},
      {{}, "b", "", b_desc, false, false},
      {{}, "c", "", "", false, false},
  };
  const std::string pad(24, ' ');
  const std::string expected = "B\n\nOptions:\n"
                               "    --a                 first line\n" + pad + "second line\n"
                               "    --b                 x " + std::string(52, 'y') + "\n" + pad +
                               "z\n" + pad + word60 + "\n" + pad + "end\n"
                               "    --c                 \n";
  VORN_ASSERT_EQ(render_usage(table, "B"), expected);
}

VORN_TEST(renders_tables_with_and_without_short_names) {
  const OptionTable no_short = {
      {{}, "exact", "", "Exact match", false, false},
      {{}, "color", "WHEN", "Colour", true, false},
  };
  VORN_ASSERT_EQ(render_usage(no_short, "Usage: x"),
                 "Usage: x\n\nOptions:\n"
                 "    --exact             Exact match\n"
                 "    --color WHEN        Colour\n");
  const OptionTable mixed = {
      {'v', {}, "", "Short flag only", false, false},
      {'o', "output", "FILE", "Both names", true, false},
      {{}, "long-only-option-name", "", "Pushed down", false, false},
  };
  VORN_ASSERT_EQ(render_usage(mixed, "U"),
                 "U\n\nOptions:\n"
                 "    -v                  Short flag only\n"
                 "    -o, --output FILE   Both names\n"
                 "        --long-only-option-name \n"
                 "                        Pushed down\n");
}

}  // namespace runner::option_parser
