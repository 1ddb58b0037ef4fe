// An independent implementation of the command-line tokenising rules, to
// compare the runner's tokeniser against. Arguments are UTF-8 text (the
// process refuses any other argument before parsing).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fuzz {

// Either name may be missing, but not both: the repetition check falls back on the short name when
// there is no long one.
struct RefSpec {
  std::optional<char> short_name;
  std::optional<std::string> long_name;
  bool takes_value = false;
  bool repeatable = false;
};

struct RefParsed {
  // Indexed like the table. Each occurrence is nullopt for a flag and the text for an option with
  // a value.
  std::vector<std::vector<std::optional<std::string>>> occurrences;
  std::vector<std::string> free;
};

struct RefError {
  std::string message;
};

// Goes through the arguments from left to right and returns the first error met. Repetition is
// checked only after the last argument, so an unknown option is reported in preference to an
// earlier duplicate.
inline std::variant<RefParsed, RefError> reference_tokenise(const std::vector<RefSpec>& table,
                                                            const std::vector<std::string>& args) {
  RefParsed p;
  p.occurrences.resize(table.size());
  auto find_short = [&](char c) -> int {
    for (std::size_t i = 0; i < table.size(); ++i)
      if (table[i].short_name && *table[i].short_name == c) return static_cast<int>(i);
    return -1;
  };
  auto find_long = [&](std::string_view name) -> int {
    // A single character after two dashes is looked up as a short name, so "--h" means "-h".
    if (name.size() == 1) return find_short(name[0]);
    for (std::size_t i = 0; i < table.size(); ++i)
      if (table[i].long_name && *table[i].long_name == name) return static_cast<int>(i);
    return -1;
  };
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An empty argument and a lone "-" are free arguments.
    if (a.size() < 2 || a[0] != '-') {
      p.free.push_back(a);
      continue;
    }
    if (a == "--") {
      for (std::size_t k = i + 1; k < args.size(); ++k) p.free.push_back(args[k]);
      break;
    }
    int opt = -1;
    std::string typed;
    std::optional<std::string> attached;
    if (a.compare(0, 2, "--") == 0) {
      std::string rest = a.substr(2);
      // Only the first '=' separates: "--skip=a=b" gives the value "a=b". "--skip=" attaches an
      // empty value, which differs from none.
      std::size_t eq = rest.find('=');
      typed = rest.substr(0, eq);
      if (eq != std::string::npos) attached = rest.substr(eq + 1);
      opt = find_long(typed);
      if (opt < 0) return RefError{"Unrecognized option: '" + typed + "'"};
    } else {
      // The characters of the cluster (arguments are UTF-8 text; a short
      // name is one ASCII character, so any longer character is unknown).
      bool ended = false;
      for (std::size_t k = 1; k < a.size();) {
        std::size_t len = 1;
        unsigned char lead = static_cast<unsigned char>(a[k]);
        if (lead >= 0xF0) len = 4;
        else if (lead >= 0xE0) len = 3;
        else if (lead >= 0xC0) len = 2;
        std::string ch = a.substr(k, len);
        int s = len == 1 ? find_short(a[k]) : -1;
        if (s < 0) return RefError{"Unrecognized option: '" + ch + "'"};
        k += len;
        // Flags are recorded as they are met; the first option that takes a value claims the rest
        // of the cluster. With q a flag and Z taking a value, "-qZfoo" records q, then Z with
        // "foo".
        if (!table[s].takes_value) {
          p.occurrences[s].push_back(std::nullopt);
          continue;
        }
        opt = s;
        typed = ch;
        if (k < a.size()) attached = a.substr(k);
        ended = true;
        break;
      }
      // The cluster held flags only, and they are already recorded.
      if (!ended) continue;
    }
    const RefSpec& option = table[opt];
    if (!option.takes_value) {
      if (attached) return RefError{"Option '" + typed + "' does not take an argument"};
      p.occurrences[opt].push_back(std::nullopt);
    } else if (attached) {
      p.occurrences[opt].push_back(attached);
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like, even "--" or another option.
      p.occurrences[opt].push_back(args[++i]);
    } else {
      return RefError{"Argument to option '" + typed + "' missing"};
    }
  }
  // The table's order, not the command line's, decides which repeated option is named, and by its
  // long name if it has one: "-qq" reports 'quiet'.
  for (std::size_t k = 0; k < table.size(); ++k) {
    if (!table[k].repeatable && p.occurrences[k].size() > 1) {
      std::string name = table[k].long_name ? *table[k].long_name : std::string(1, *table[k].short_name);
      return RefError{"Option '" + name + "' given more than once"};
    }
  }
  return p;
}

}  // namespace fuzz
