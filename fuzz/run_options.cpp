// Fuzz target: parse_run_options on arbitrary argument vectors and
// environment values, against an independent implementation of the rules
// (which first error wins, each message's exact text, and every field of a
// successful parse).
//
// Input: split at NUL bytes. A piece that starts with byte 0x01 sets an
// environment variable: its second byte chooses the variable, the rest is the
// value. Every other piece is an argument (the program name is added first).
//
// A bad shuffle-seed, time-limit or thread-count value ends the process as a
// failure of the main thread (the documented abort). The target installs a
// failure-report hook that throws instead, so that the abort comes back here
// with its message, which must be the documented one. default_thread_count is
// checked the same way against the thread-count variable.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <variant>
#include <vector>

#include "common.hpp"
#include "reference_tokeniser.hpp"
#include "vorn/rt/failure.hpp"
#include "vorn/runner/command_line.hpp"
#include "vorn/runner/option_table.hpp"

using namespace vorn::runner;

namespace {

// The position in this list is the index into Env::values and what an input's second byte selects,
// so reordering it changes the meaning of saved inputs.
const char* const kVariables[] = {
    "VORN_PREVIEW",        "VORN_TEST_NOCAPTURE",        "VORN_TEST_SHUFFLE",
    "VORN_TEST_SHUFFLE_SEED", "VORN_TEST_TIME_UNIT",      "VORN_TEST_TIME_INTEGRATION",
    "VORN_TEST_TIME_DOCTEST", "VORN_TEST_THREADS",
};
constexpr std::size_t kVariableCount = sizeof kVariables / sizeof *kVariables;

// A null long_name or a zero short_name means that the option has no such name.
struct Row {
  const char* long_name;
  char short_name;
  bool takes_value;
  bool repeatable;
};

// The executable's table, in order, and the hidden flag after it.
const Row kRows[] = {
    {"include-ignored", 0, false, false}, {"ignored", 0, false, false},
    {"force-run-in-process", 0, false, false}, {"exclude-should-panic", 0, false, false},
    {"test", 0, false, false}, {"bench", 0, false, false}, {"list", 0, false, false},
    {"fail-fast", 0, false, false}, {"help", 'h', false, false}, {"logfile", 0, true, false},
    {"no-capture", 0, false, false}, {"test-threads", 0, true, false},
    {"skip", 0, true, true}, {"quiet", 'q', false, false}, {"exact", 0, false, false},
    {"color", 0, true, false}, {"format", 0, true, false}, {"show-output", 0, false, false},
    {nullptr, 'Z', true, false}, {"report-time", 0, false, false},
    {"ensure-time", 0, false, false}, {"shuffle", 0, false, false},
    {"shuffle-seed", 0, true, false}, {"nocapture", 0, false, false},
};
constexpr std::size_t kRowCount = sizeof kRows / sizeof *kRows;

// Keeps the order of kRows, so an index into kRows is also an index into RefParsed::occurrences;
// reference_parse depends on that.
std::vector<fuzz::RefSpec> reference_table() {
  std::vector<fuzz::RefSpec> t;
  for (const Row& r : kRows) {
    fuzz::RefSpec s;
    if (r.short_name) s.short_name = r.short_name;
    if (r.long_name) s.long_name = std::string(r.long_name);
    s.takes_value = r.takes_value;
    s.repeatable = r.repeatable;
    t.push_back(s);
  }
  return t;
}

struct Env {
  // Parallel to kVariables. Nullopt is an unset variable, while an empty string is one set to
  // nothing; several rules tell the two apart.
  std::optional<std::string> values[kVariableCount];
  const std::optional<std::string>& get(const char* name) const {
    for (std::size_t i = 0; i < kVariableCount; ++i)
      if (std::strcmp(kVariables[i], name) == 0) return values[i];
    // Reached only by a name that is not in kVariables, which is a mistake in this target and not
    // in the input.
    std::abort();
  }
};

// The outcome in which the process would end with this message; it is matched against a caught
// AbortSeen.
struct Abort {
  std::string message;
};
struct Help {};
struct Refused {
  std::string message;
  // When set, `alternative` is accepted as well as `message`.
  bool ambiguous = false;  // a number whose reason may be either of two
  std::string alternative;
};
using Expected = std::variant<RunOptions, Help, Refused, Abort>;

// What the failure-report hook throws: a failure of the main thread that
// would have ended the process.
struct AbortSeen {
  std::string message;
};

// Every failure reported here is a failure of the main thread (no test runs,
// no terminate handler is installed), so it is thrown back whatever the
// report says of unwinding.
void throwing_hook(const vorn::rt::FailureReport& report) {
  // The message is copied into a string of its own, so it does not depend on the report after the
  // throw.
  throw AbortSeen{std::string(report.message)};
}

// Nullopt has two meanings: the variable is unset, or its value is bad. Only the second fills
// *abort_message, so the caller must pass it empty and test it first.
std::optional<TimeLimits> reference_limits(const std::optional<std::string>& value,
                                           const char* name, std::string* abort_message) {
  if (!value) return std::nullopt;
  // Splits at the first comma only; "1,2,3" leaves "2,3" as the second part, to be judged as one
  // number.
  std::size_t comma = value->find(',');
  if (comma == std::string::npos) {
    *abort_message = std::string("Duration variable ") + name +
                     " expected to have 2 numbers separated by comma, but got " + *value;
    return std::nullopt;
  }
  std::string parts[2] = {value->substr(0, comma), value->substr(comma + 1)};
  std::uint64_t ms[2];
  for (int k = 0; k < 2; ++k) {
    // The parts are judged from left to right, so when both are bad the message quotes the first.
    auto n = fuzz::reference_number(parts[k]);
    if (!n.value) {
      *abort_message = std::string("Duration value in variable ") + name +
                       " is expected to be a number, but got " + parts[k];
      return std::nullopt;
    }
    ms[k] = *n.value;
  }
  // Equal limits are allowed: "5,5" passes and "6,5" does not.
  if (ms[0] > ms[1]) {
    *abort_message = "Test execution warn time should be less or equal to the critical time";
    return std::nullopt;
  }
  // Limits beyond what a duration in nanoseconds holds are the longest one.
  auto to_duration = [](std::uint64_t v) {
    // The comparison is made in milliseconds, before the conversion multiplies by 1,000,000 and
    // could overflow. With a signed 64-bit count of nanoseconds the bound is 9223372036854 ms.
    const auto max_ms = static_cast<std::uint64_t>(Duration::max().count() / 1'000'000);
    return v > max_ms ? Duration::max() : Duration(std::chrono::milliseconds(static_cast<std::int64_t>(v)));
  };
  return TimeLimits{to_duration(ms[0]), to_duration(ms[1])};
}

// The order of the checks is part of the rules: each returns at once, so with several errors in
// one command line the earliest check decides the outcome. `args` must hold at least the program
// name.
Expected reference_parse(const std::vector<std::string>& args, const Env& env) {
  static const std::vector<fuzz::RefSpec> table = reference_table();
  std::vector<std::string> rest(args.begin() + 1, args.end());
  auto tok = fuzz::reference_tokenise(table, rest);
  if (auto* e = std::get_if<fuzz::RefError>(&tok)) return Refused{e->message};
  const fuzz::RefParsed& p = std::get<fuzz::RefParsed>(tok);
  // Finds a row by its long name; a one-letter name matches only a row without a long one. So "Z"
  // works here, but the help option must be asked for as "help". An unknown name aborts the
  // target.
  auto index = [&](const char* name) -> std::size_t {
    for (std::size_t i = 0; i < kRowCount; ++i)
      if ((kRows[i].long_name && std::strcmp(kRows[i].long_name, name) == 0) ||
          (!kRows[i].long_name && std::strlen(name) == 1 && kRows[i].short_name == name[0]))
        return i;
    std::abort();
  };
  auto present = [&](const char* name) { return !p.occurrences[index(name)].empty(); };
  // Gives the first occurrence, which is the only one for options that are not repeatable. For a
  // flag the occurrence itself is nullopt, so flags need present().
  auto value = [&](const char* name) -> std::optional<std::string> {
    const auto& o = p.occurrences[index(name)];
    if (o.empty()) return std::nullopt;
    return o.front();
  };
  // Help wins over the checks below but not over a tokenising error: "--help --format=bad" shows
  // help, while "--help --bad" is refused.
  if (present("help")) return Help{};

  const std::string tail = " compiler with -Z unstable-options";
  bool allowed = false;
  if (present("Z")) {
    // The variable only has to be set; its value is not looked at, so an empty one is enough.
    if (!env.get("VORN_PREVIEW")) return Refused{"the option `Z` is only accepted on the preview compiler"};
    if (*value("Z") != "unstable-options") return Refused{"Unrecognized option to `Z`"};
    allowed = true;
  }
  // The order of this list decides which flag is named when several are given without -Z.
  for (const char* flag : {"force-run-in-process", "exclude-should-panic", "fail-fast", "report-time",
                           "ensure-time"}) {
    if (present(flag) && !allowed)
      return Refused{std::string("The \"") + flag + "\" flag is only accepted on the preview" + tail};
  }
  RunOptions o;
  // The three duration variables are consulted only when one of these flags is given; otherwise a
  // malformed value goes unnoticed.
  if (allowed && (present("report-time") || present("ensure-time"))) {
    TimeOptions t;
    t.enforce = present("ensure-time");
    // The pointers lead into the local `t`, which is copied into `o` only after the loop. The row
    // order decides which bad variable is reported first.
    struct {
      const char* var;
      TimeLimits* out;
    } kinds[] = {{"VORN_TEST_TIME_UNIT", &t.unit},
                 {"VORN_TEST_TIME_INTEGRATION", &t.integration},
                 {"VORN_TEST_TIME_DOCTEST", &t.documentation}};
    for (auto& k : kinds) {
      std::string abort_message;
      auto limits = reference_limits(env.get(k.var), k.var, &abort_message);
      // The message is tested before `limits`, because an unset variable also gives nullopt and
      // must simply keep the default.
      if (!abort_message.empty()) return Abort{abort_message};
      if (limits) *k.out = *limits;
    }
    o.time_options = t;
  }
  if (present("shuffle") && !allowed)
    return Refused{"The \"shuffle\" flag is only accepted on the preview" + tail};
  if (allowed) {
    const auto& v = env.get("VORN_TEST_SHUFFLE");
    // The flag is enough by itself. Otherwise a set variable turns shuffling on unless it is
    // exactly "0"; an empty value or "00" turns it on too.
    o.shuffle = present("shuffle") || (v && *v != "0");
  }
  if (present("shuffle-seed") && !allowed)
    return Refused{"The \"shuffle-seed\" option is only accepted on the preview" + tail};
  if (allowed) {
    // The option hides the variable: with --shuffle-seed given, a malformed VORN_TEST_SHUFFLE_SEED
    // is never read. A bad option is a refusal, a bad variable an abort.
    if (present("shuffle-seed")) {
      auto n = fuzz::reference_number(*value("shuffle-seed"));
      if (!n.value) {
        std::string head = "argument for --shuffle-seed must be a number (error: ";
        return Refused{head + n.reason + ")", n.ambiguous,
                       head + "number too large to fit in target type)"};
      }
      o.shuffle_seed = n.value;
    } else if (const auto& v = env.get("VORN_TEST_SHUFFLE_SEED")) {
      auto n = fuzz::reference_number(*v);
      if (!n.value) return Abort{"VORN_TEST_SHUFFLE_SEED is `" + *v + "`, should be a number."};
      o.shuffle_seed = n.value;
    }
  }
  o.exact = present("exact");
  o.list = present("list");
  // The dereference is sound because "skip" takes a value, so the tokeniser stores a string for
  // each occurrence.
  for (const auto& s : p.occurrences[index("skip")]) o.skip.push_back(*s);
  o.run_benchmarks = present("bench");
  // Tests are left out only for "--bench" without "--test"; with both or neither they run.
  o.include_tests = !(present("bench") && !present("test"));
  o.logfile = value("logfile");
  // Comes after the -Z checks and before those of the thread count, colour and format, so this
  // conflict hides errors in their values.
  if (present("include-ignored") && present("ignored"))
    return Refused{"the options --include-ignored and --ignored are mutually exclusive"};
  o.ignored_mode = present("include-ignored") ? IgnoredMode::Include
                   : present("ignored")       ? IgnoredMode::Only
                                              : IgnoredMode::Normal;
  o.filters = p.free;
  // Both spellings count, and either one makes the variable irrelevant.
  if (present("no-capture") || present("nocapture")) {
    o.no_capture = true;
  } else {
    const auto& v = env.get("VORN_TEST_NOCAPTURE");
    o.no_capture = v && *v != "0";
  }
  if (auto v = value("test-threads")) {
    auto n = fuzz::reference_number(*v);
    std::string head = "argument for --test-threads must be a number > 0 (error: ";
    if (!n.value)
      return Refused{head + n.reason + ")", n.ambiguous, head + "number too large to fit in target type)"};
    // Zero parses as a number, so it has its own message instead of the "error:" form above.
    if (*n.value == 0) return Refused{"argument for --test-threads must not be 0"};
    o.test_threads = n.value;
  }
  if (auto v = value("color")) {
    if (*v == "auto") o.color = ColorMode::Auto;
    else if (*v == "always") o.color = ColorMode::Always;
    else if (*v == "never") o.color = ColorMode::Never;
    else return Refused{"argument for --color must be auto, always, or never (was " + *v + ")"};
  }
  // An explicit format overrides "--quiet": together with "--format=pretty" the result is Pretty.
  // Quiet counts only in the final else.
  if (auto v = value("format")) {
    if (*v == "pretty") o.format = ReportFormat::Pretty;
    else if (*v == "terse") o.format = ReportFormat::Terse;
    else if (*v == "json" || *v == "junit") {
      if (!allowed)
        return Refused{"The \"" + *v + "\" format is only accepted on the preview" + tail};
      o.format = *v == "json" ? ReportFormat::Json : ReportFormat::Junit;
    } else {
      return Refused{"argument for --format must be pretty, terse, json or junit (was " + *v + ")"};
    }
  } else {
    o.format = present("quiet") ? ReportFormat::Terse : ReportFormat::Pretty;
  }
  // Nothing from here on can fail; the flags among these that need -Z were refused above if it was
  // missing.
  o.show_output = present("show-output");
  o.fail_fast = present("fail-fast");
  o.force_run_in_process = present("force-run-in-process");
  o.exclude_expect_failure = present("exclude-should-panic");
  return o;
}

bool same_limits(const TimeLimits& a, const TimeLimits& b) {
  return a.warn == b.warn && a.critical == b.critical;
}

void compare(const RunOptions& g, const RunOptions& w, const std::string& where) {
// #field puts the member's name into the message, so a mismatch says which field differs.
#define SAME(field) FUZZ_CHECK(g.field == w.field, "field " #field "\n" + where)
  SAME(list);
  SAME(filters);
  SAME(exact);
  SAME(skip);
  SAME(ignored_mode);
  SAME(include_tests);
  SAME(run_benchmarks);
  SAME(logfile);
  SAME(no_capture);
  SAME(color);
  SAME(format);
  SAME(show_output);
  SAME(shuffle);
  SAME(shuffle_seed);
  SAME(test_threads);
  SAME(fail_fast);
  SAME(force_run_in_process);
  SAME(exclude_expect_failure);
#undef SAME
  // Presence is compared first because the checks below dereference both optionals.
  FUZZ_CHECK(g.time_options.has_value() == w.time_options.has_value(), "time_options\n" + where);
  if (g.time_options) {
    FUZZ_CHECK(g.time_options->enforce == w.time_options->enforce, where);
    FUZZ_CHECK(same_limits(g.time_options->unit, w.time_options->unit), where);
    FUZZ_CHECK(same_limits(g.time_options->integration, w.time_options->integration), where);
    FUZZ_CHECK(same_limits(g.time_options->documentation, w.time_options->documentation), where);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // libFuzzer calls this function once before the first input, so the hook is in place before a
  // parse can abort.
  vorn::rt::set_report_hook(&throwing_hook);
  // The help text goes to standard output; keep it out of the fuzzer's log.
  int null = open("/dev/null", O_WRONLY);
  // Descriptor 1 is replaced once for the whole process. If /dev/null cannot be opened, standard
  // output stays as it was.
  if (null >= 0) dup2(null, 1);
  // The executable's table is the one this target knows.
  const OptionTable& t = option_table();
  // The extra row is the hidden "nocapture", which kRows holds last. The loop below runs to
  // t.size() and so never compares it.
  FUZZ_CHECK(t.size() + 1 == kRowCount, "option table size");
  for (std::size_t i = 0; i < t.size(); ++i) {
    const Row& r = kRows[i];
    FUZZ_CHECK(t[i].takes_value == r.takes_value && t[i].repeatable == r.repeatable,
               std::to_string(i));
    // A row without a short name demands that the real table has none either, and likewise for the
    // long name below.
    FUZZ_CHECK((r.short_name ? t[i].short_name == r.short_name : !t[i].short_name), std::to_string(i));
    FUZZ_CHECK((r.long_name ? t[i].long_name && *t[i].long_name == r.long_name : !t[i].long_name),
               std::to_string(i));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args{"prog"};
  Env env;
  for (std::string& piece : fuzz::split_nul(in)) {
    if (!piece.empty() && piece[0] == '\x01') {
      // A lone 0x01 names no variable and is dropped.
      if (piece.size() < 2) continue;
      // The modulo makes each byte value valid: byte 10 gives 10 % 8 = 2, VORN_TEST_SHUFFLE. A
      // later piece for the same variable replaces an earlier one.
      std::size_t var = static_cast<unsigned char>(piece[1]) % kVariableCount;
      env.values[var] = piece.substr(2);
    } else {
      // Ill-formed bytes are replaced here, which the reference tokeniser needs: it takes a
      // character's length from its lead byte alone.
      args.push_back(fuzz::reference_decode(piece));  // arguments are UTF-8 text
    }
  }
  // A value holding NUL cannot be set; one that is not valid UTF-8 counts as
  // unset.
  for (auto& v : env.values) {
    if (v && v->find('\0') != std::string::npos) v.reset();
  }
  // Two views of the environment: `env` is what the process really gets, raw bytes included, and
  // `seen` is what the rules should make of it. The reference works from `seen` only.
  Env seen = env;
  for (auto& v : seen.values) {
    if (v && !fuzz::reference_valid_utf8(*v)) v.reset();
  }
  // The process lives on from input to input, so variables this input does not set must be
  // removed, or values of an earlier one would leak in.
  for (std::size_t i = 0; i < kVariableCount; ++i) {
    if (env.values[i]) setenv(kVariables[i], env.values[i]->c_str(), 1);
    else unsetenv(kVariables[i]);
  }

  std::string where;
  for (const auto& a : args) where += "arg " + fuzz::printable(a) + "\n";
  for (std::size_t i = 0; i < kVariableCount; ++i)
    if (env.values[i]) where += std::string("env ") + kVariables[i] + "=" + fuzz::printable(*env.values[i]) + "\n";

  Expected want = reference_parse(args, seen);
  ParseResult got;
  try {
    got = parse_run_options(args);
  } catch (const AbortSeen& a) {
    // An abort is right only where the reference expects one; the texts must then be equal. The
    // input ends here, without the thread-count check.
    auto* w = std::get_if<Abort>(&want);
    FUZZ_CHECK(w != nullptr, "aborted: " + fuzz::printable(a.message) + "\n" + where);
    FUZZ_CHECK(a.message == w->message,
               "got  " + fuzz::printable(a.message) + "\nwant " + fuzz::printable(w->message) + "\n" + where);
    return 0;
  }
  // The call returned normally, so an expected abort did not happen. Past this line `want` is
  // options, help or a refusal.
  if (auto* w = std::get_if<Abort>(&want)) FUZZ_CHECK(false, "no abort; want " + fuzz::printable(w->message) + "\n" + where);

  // The thread-count variable, read when a run starts.
  {
    const auto& v = seen.get("VORN_TEST_THREADS");
    std::optional<std::string> want_abort;
    std::optional<std::uint64_t> want_count;
    if (v) {
      auto n = fuzz::reference_number(*v);
      // Zero is a number but not a positive one, so "0" shares the abort message with text that is
      // no number.
      if (n.value && *n.value > 0) want_count = n.value;
      else want_abort = "VORN_TEST_THREADS is `" + *v + "`, should be a positive integer.";
    }
    try {
      std::uint64_t count = default_thread_count();
      FUZZ_CHECK(!want_abort, "thread count " + std::to_string(count) + "; want " + fuzz::printable(*want_abort));
      // Without the variable the count depends on the machine, so only its lower bound can be
      // checked.
      if (want_count) FUZZ_CHECK(count == *want_count, where);
      else FUZZ_CHECK(count >= 1, where);
    } catch (const AbortSeen& a) {
      FUZZ_CHECK(want_abort && a.message == *want_abort, "thread count aborted: " + fuzz::printable(a.message) + "\n" + where);
    }
  }

  if (auto* e = std::get_if<ParseError>(&got)) {
    auto* r = std::get_if<Refused>(&want);
    FUZZ_CHECK(r != nullptr, "refused: " + fuzz::printable(e->message) + "\n" + where);
    // The second reason is accepted only where the reference marked the number as ambiguous;
    // otherwise the text must match exactly.
    FUZZ_CHECK(e->message == r->message || (r->ambiguous && e->message == r->alternative),
               "got  " + fuzz::printable(e->message) + "\nwant " + fuzz::printable(r->message) + "\n" + where);
  } else if (std::holds_alternative<HelpShown>(got)) {
    FUZZ_CHECK(std::holds_alternative<Help>(want), "help shown\n" + where);
  } else {
    auto* w = std::get_if<RunOptions>(&want);
    if (!w) {
      // With options ruled out and aborts dealt with above, what is not a refusal here must be
      // help.
      auto* r = std::get_if<Refused>(&want);
      FUZZ_CHECK(w != nullptr, "accepted; want " + (r ? fuzz::printable(r->message) : std::string("help")) + "\n" + where);
    }
    compare(std::get<RunOptions>(got), *w, where);
  }
  return 0;
}
