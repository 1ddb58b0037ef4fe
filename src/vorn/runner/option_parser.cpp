// The command-line tokeniser and the renderer of a usage text's "Options:" block.
#include "vorn/runner/option_parser.hpp"

#include <cstdint>
#include <stdexcept>

#include "vorn/rt/text.hpp"

namespace vorn::runner {

namespace {

// Splits a command line into option occurrences and free arguments, answers queries on the result,
// and lays out the option rows of a usage text. Parsing makes one occurrence list per table row,
// so the row index that the finders return is also the key into those lists. The result keeps a
// pointer to the table, and queries look names up through it again, so the rows must stay in place
// while it is used. Parsing and rendering share nothing but the table type.
constexpr std::size_t kDescriptionColumn = 24;
constexpr std::size_t kRowWidth = 54;

// Finds the option whose short name is `c`.
std::optional<std::size_t> find_short(const OptionTable& table, char c) {
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i].short_name && *table[i].short_name == c) return i;
  return std::nullopt;
}

std::optional<std::size_t> find_long(const OptionTable& table, std::string_view name) {
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i].long_name && *table[i].long_name == name) return i;
  return std::nullopt;
}

// A one-byte name is a short name first; any name may also be a long name.
std::optional<std::size_t> find_name(const OptionTable& table, std::string_view name) {
  if (name.size() == 1)
    if (auto i = find_short(table, name[0])) return i;
  return find_long(table, name);
}

// Length of the character starting at `s[i]` (for ill-formed bytes, of
// their maximal subpart), so that an unknown short name is reported as the
// whole character.
std::size_t char_length(std::string_view s, std::size_t i) { return rt::decode_utf8(s, i).length; }

// The words of `line`, split at runs of whitespace.
std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0, start = std::string_view::npos;
  // Ill-formed bytes count as part of a word. The words are views into `line` and are valid only
  // as long as its text is.
  while (i < line.size()) {
    const rt::Utf8Step step = rt::decode_utf8(line, i);
    if (step.well_formed && rt::is_white_space(step.code_point)) {
      if (start != std::string_view::npos) words.push_back(line.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += step.length;
  }
  if (start != std::string_view::npos) words.push_back(line.substr(start));
  return words;
}

// The description re-wrapped into rows of at most 54 bytes.
std::vector<std::string> description_rows(std::string_view description) {
  std::vector<std::string> rows;
  std::string_view rest = rt::trim_white_space(description);
  // Each line of the description is wrapped on its own, so its line breaks survive, while
  // indentation, runs of spaces and blank lines do not: "    auto   = x" becomes "auto = x".
  while (true) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string row;
    for (std::string_view word : split_words(line)) {
      // The 1 is the joining space: a 50-byte row takes a 3-byte word (54) but not a 4-byte one
      // (55). A word longer than the limit is not broken; it gets a row of its own that exceeds
      // it.
      if (!row.empty() && row.size() + 1 + word.size() > kRowWidth) {
        rows.push_back(std::move(row));
        // A moved-from string has no specified content, so it is emptied before the next word is
        // added.
        row.clear();
      }
      if (!row.empty()) row += ' ';
      row += word;
    }
    if (!row.empty()) rows.push_back(std::move(row));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return rows;
}

}  // namespace

// Asking for a name the table lacks throws instead of reading as "not given", so a mistyped query
// shows up at once.
std::size_t ParsedCommandLine::index_of(std::string_view name) const {
  if (table != nullptr)
    if (auto i = find_name(*table, name)) return *i;
  throw std::invalid_argument("option '" + std::string(name) + "' is not in the option table");
}

bool ParsedCommandLine::present(std::string_view name) const {
  return !occurrences[index_of(name)].empty();
}

std::optional<std::string> ParsedCommandLine::value(std::string_view name) const {
  // The first occurrence with a value wins; for a flag, whose occurrences are all bare, the answer
  // is empty even when it was given.
  for (const Occurrence& o : occurrences[index_of(name)])
    if (o) return o;
  return std::nullopt;
}

std::vector<std::string> ParsedCommandLine::values(std::string_view name) const {
  std::vector<std::string> out;
  for (const Occurrence& o : occurrences[index_of(name)])
    if (o) out.push_back(*o);
  return out;
}

std::string CommandLineError::message() const {
  switch (kind) {
    case Kind::MissingValue: return "Argument to option '" + name + "' missing";
    case Kind::UnknownOption: return "Unrecognized option: '" + name + "'";
    case Kind::RepeatedOption: return "Option '" + name + "' given more than once";
    case Kind::UnexpectedValue: return "Option '" + name + "' does not take an argument";
  }
  return {};
}

std::variant<ParsedCommandLine, CommandLineError> parse_command_line(
    const OptionTable& table, std::span<const std::string> args) {
  using Kind = CommandLineError::Kind;
  ParsedCommandLine parsed;
  parsed.table = &table;
  // Sized before the loop, because every option found below indexes this list directly.
  parsed.occurrences.resize(table.size());
  // A command line may name thousands of tests: room for all of them at
  // once instead of growing (and moving every name) as they come.
  parsed.free.reserve(args.size());

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      parsed.free.insert(parsed.free.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                         args.end());
      break;
    }
    // An empty argument and a lone "-" are free; the length test also ensures that arg[1] exists
    // below.
    if (arg.size() < 2 || arg[0] != '-') {
      parsed.free.push_back(arg);
      continue;
    }

    // The option that takes a value or a flag to record, as typed, with its
    // attached value if any.
    std::size_t index = 0;
    std::string typed;
    std::optional<std::string> attached;

    if (arg[1] == '-') {
      const std::string_view body = std::string_view(arg).substr(2);
      // Only the first "=" splits: "--skip=a=b" has the value "a=b". "--skip=" has an empty value,
      // which still counts as attached, so the next argument is not taken.
      const std::size_t eq = body.find('=');
      typed = std::string(body.substr(0, eq));
      if (eq != std::string_view::npos) attached = std::string(body.substr(eq + 1));
      auto found = find_name(table, typed);
      if (!found) return CommandLineError{Kind::UnknownOption, typed};
      index = *found;
    } else {
      // A cluster of short names; a value-taking option ends it.
      bool ended = false;
      // With a flag q and a value-taking Z, "-qZfoo" records q and gives Z "foo"; "-qZ" leaves
      // `attached` empty, and Z takes the next argument.
      for (std::size_t k = 1; k < arg.size();) {
        const std::size_t len = char_length(arg, k);
        // Short names are single chars, so a longer character cannot match one.
        auto found = len == 1 ? find_short(table, arg[k]) : std::nullopt;
        if (!found) return CommandLineError{Kind::UnknownOption, arg.substr(k, len)};
        if (!table[*found].takes_value) {
          parsed.occurrences[*found].emplace_back(std::nullopt);
          k += len;
          continue;
        }
        index = *found;
        typed = arg.substr(k, len);
        if (k + len < arg.size()) attached = arg.substr(k + len);
        ended = true;
        break;
      }
      // A cluster of flags alone is already recorded. Going on would record row 0 as well, since
      // `index` was never set.
      if (!ended) continue;
    }

    const OptionSpec& option = table[index];
    if (!option.takes_value) {
      // Only the long form gets here with a flag, as clusters record theirs in the loop above.
      if (attached) return CommandLineError{Kind::UnexpectedValue, typed};
      parsed.occurrences[index].emplace_back(std::nullopt);
    } else if (attached) {
      parsed.occurrences[index].emplace_back(std::move(attached));
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like, even "--" or "-x", and the increment
      // keeps it from being parsed again.
      parsed.occurrences[index].emplace_back(args[++i]);
    } else {
      return CommandLineError{Kind::MissingValue, typed};
    }
  }

  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].repeatable || parsed.occurrences[i].size() <= 1) continue;
    const OptionSpec& option = table[i];
    // A row with occurrences was found by one of its names, so without a long name the short one
    // is present.
    return CommandLineError{Kind::RepeatedOption, option.long_name ? std::string(*option.long_name)
                                                                 : std::string(1, *option.short_name)};
  }
  return parsed;
}

std::string render_usage(const OptionTable& table, std::string_view brief) {
  bool any_short = false;
  for (const OptionSpec& option : table) any_short = any_short || option.short_name.has_value();

  const std::string indent(kDescriptionColumn, ' ');
  std::string out(brief);
  out += "\n\nOptions:\n";
  for (std::size_t i = 0; i < table.size(); ++i) {
    const OptionSpec& option = table[i];
    std::string block = "    ";
    if (option.short_name) {
      block += '-';
      block += *option.short_name;
      block += option.long_name ? ", " : " ";
    } else if (any_short) {
      // Stands in for the four bytes of "-x, ", so that long names line up whether or not a row
      // has a short one.
      block += "    ";
    }
    if (option.long_name) {
      block += "--";
      block += *option.long_name;
      block += ' ';
    }
    if (option.takes_value) block += option.hint;
    // "    -q, --quiet " is 16 bytes and is padded to 24; "        --include-ignored " is 26, so
    // its description starts on the next line. At exactly 24 it moves down too.
    if (block.size() < kDescriptionColumn) {
      block.resize(kDescriptionColumn, ' ');
    } else {
      block += '\n';
      block += indent;
    }
    const std::vector<std::string> rows = description_rows(option.description);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (r > 0) {
        block += '\n';
        block += indent;
      }
      block += rows[r];
    }
    if (i > 0) out += '\n';
    out += block;
  }
  out += '\n';
  return out;
}

}  // namespace vorn::runner
