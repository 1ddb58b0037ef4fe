#include "vorn/runner/command_line.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>

#include "vorn/rt/failure.hpp"
#include "vorn/rt/print.hpp"
#include "vorn/rt/process.hpp"
#include "vorn/rt/text.hpp"
#include "vorn/rt/thread.hpp"
#include "vorn/runner/build_protocol.hpp"
#include "vorn/runner/console.hpp"
#include "vorn/runner/option_values.hpp"
#include "vorn/runner/suite_name.hpp"

namespace vorn::runner {

namespace {

// The word naming the toolchain on which experimental options are allowed.
constexpr std::string_view kChannel = "preview";

constexpr const char* kThreadsVar = "VORN_TEST_THREADS";
constexpr const char* kNoCaptureVar = "VORN_TEST_NOCAPTURE";
constexpr const char* kShuffleVar = "VORN_TEST_SHUFFLE";
constexpr const char* kShuffleSeedVar = "VORN_TEST_SHUFFLE_SEED";
constexpr const char* kTimeUnitVar = "VORN_TEST_TIME_UNIT";
constexpr const char* kTimeIntegrationVar = "VORN_TEST_TIME_INTEGRATION";
constexpr const char* kTimeDocVar = "VORN_TEST_TIME_DOCTEST";
constexpr const char* kPreviewVar = "VORN_PREVIEW";
constexpr const char* kListKindVar = "VORN_LIST_KIND";

OptionSpec flag(std::optional<char> short_name, std::string_view long_name,
                std::string_view description) {
  return {short_name, long_name, "", description, false, false};
}

OptionSpec valued(std::optional<char> short_name, std::optional<std::string_view> long_name,
                  std::string_view hint, std::string_view description, bool repeatable = false) {
  return {short_name, long_name, hint, description, true, repeatable};
}

OptionTable make_option_table() {
  return {
      flag({}, "include-ignored", "Run ignored and not ignored tests"),
      flag({}, "ignored", "Run only ignored tests"),
      flag({}, "force-run-in-process",
           "Forces tests to run in-process when the build makes a failure abort the process "
           "instead of unwinding"),
      flag({}, "exclude-should-panic", "Excludes tests marked as vorn::expect_failure"),
      flag({}, "test", "Run tests and not benchmarks"),
      flag({}, "bench", "Run benchmarks instead of tests"),
      flag({}, "list", "List all tests and benchmarks"),
      flag({}, "fail-fast", "Don't start new tests after the first failure"),
      flag('h', "help", "Display this message"),
      valued({}, "logfile", "PATH", "Write logs to the specified file (deprecated)"),
      flag({}, "no-capture", "don't capture stdout/stderr of each task, allow printing directly"),
      valued({}, "test-threads", "n_threads",
             "Number of threads used for running tests in parallel"),
      valued({}, "skip", "FILTER",
             "Skip tests whose names contain FILTER (this flag can be used multiple times)",
             /*repeatable=*/true),
      flag('q', "quiet",
           "Display one character per test instead of one line. Alias to --format=terse"),
      flag({}, "exact", "Exactly match filters rather than by substring"),
      valued({}, "color", "auto|always|never",
             "Configure coloring of output:\n"
             "    auto   = colorize if stdout is a tty and tests are run on serially (default);\n"
             "    always = always colorize output;\n"
             "    never  = never colorize output;\n"),
      valued({}, "format", "pretty|terse|json|junit",
             "Configure formatting of output:\n"
             "    pretty = Print verbose output;\n"
             "    terse  = Display one character per test;\n"
             "    json   = Output a json document;\n"
             "    junit  = Output a JUnit document\n"),
      flag({}, "show-output", "Show captured stdout of successful tests"),
      valued('Z', {}, "unstable-options",
             "Enable preview-only flags:\n"
             "    unstable-options = Allow use of experimental features"),
      flag({}, "report-time",
           "Show execution time of each test.\n"
           "\n"
           "Threshold values for colorized output can be configured via\n"
           "`VORN_TEST_TIME_UNIT`, `VORN_TEST_TIME_INTEGRATION` and\n"
           "`VORN_TEST_TIME_DOCTEST` environment variables.\n"
           "\n"
           "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
           "Durations must be specified in milliseconds, e.g. `500,2000` means that the warn time\n"
           "is 0.5 seconds, and the critical time is 2 seconds.\n"
           "\n"
           "Not available for --format=terse"),
      flag({}, "ensure-time",
           "Treat excess of the test execution time limit as error.\n"
           "\n"
           "Threshold values for this option can be configured via\n"
           "`VORN_TEST_TIME_UNIT`, `VORN_TEST_TIME_INTEGRATION` and\n"
           "`VORN_TEST_TIME_DOCTEST` environment variables.\n"
           "\n"
           "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
           "\n"
           "`CRITICAL_TIME` here means the limit that should not be exceeded by test.\n"),
      flag({}, "shuffle", "Run tests in random order"),
      valued({}, "shuffle-seed", "SEED",
             "Run tests in random order; seed the random number generator with SEED"),
  };
}

// The table the tokeniser sees: the visible options and the hidden
// --nocapture, which does exactly what --no-capture does.
const OptionTable& parser_table() {
  static const OptionTable table = [] {
    OptionTable t = option_table();
    t.push_back(flag({}, "nocapture", ""));
    return t;
  }();
  return table;
}

constexpr std::string_view kLongHelp =
    "The FILTER string is tested against the name of all tests, and only those\n"
    "tests whose names contain the filter are run. Multiple filter strings may\n"
    "be passed, which will run all tests matching any of the filters.\n"
    "\n"
    "By default, all tests are run in parallel. This can be altered with the\n"
    "--test-threads flag when running tests (set it to 1).\n"
    "\n"
    "By default, the tests are run in alphabetical order. Use --shuffle to run\n"
    "the tests in random order. Pass the generated \"shuffle seed\" to\n"
    "--shuffle-seed to run the tests in the same order again. Note that\n"
    "--shuffle and --shuffle-seed do not affect whether the tests are run in\n"
    "parallel.\n"
    "\n"
    "All tests have their standard output and standard error captured by default.\n"
    "This can be overridden with the --no-capture flag to a value other than \"0\".\n"
    "Logging is not captured by default.\n"
    "\n"
    "Test Attributes:\n"
    "\n"
    "    `VORN_TEST`            - Declares a function as a test to be run. The function\n"
    "                             takes no arguments.\n"
    "    `VORN_BENCH`           - Declares a function as a benchmark to be run. The\n"
    "                             function takes one argument, the benchmark handle\n"
    "                             (`vorn::Bencher&`).\n"
    "    `vorn::expect_failure` - Used with `VORN_TEST`: the test passes only if the\n"
    "                             code fails (a failed check, an explicit failure or\n"
    "                             a thrown exception). An expected message may be\n"
    "                             given, which the failure message must contain:\n"
    "                             VORN_TEST(name, vorn::expect_failure(\"overflow\"))\n"
    "    `vorn::ignore`         - Used with `VORN_TEST`: the test runner ignores the\n"
    "                             test during normal runs. Running with --ignored or\n"
    "                             --include-ignored runs it.\n";

// Reads a "{warn},{critical}" time-limit variable; unset keeps `limits`. A
// bad value fails the main thread.
void read_time_limits(const char* variable, TimeLimits& limits) {
  const std::optional<std::string> value = rt::env_var(variable);
  if (!value) return;
  auto parsed = parse_time_limits(variable, *value);
  if (auto* message = std::get_if<std::string>(&parsed)) rt::fail_thread(*message);
  limits = std::get<TimeLimits>(parsed);
}

std::string experimental_flag_error(std::string_view option) {
  return "The \"" + std::string(option) + "\" flag is only accepted on the " +
         std::string(kChannel) + " compiler with -Z unstable-options";
}

rt::Result<void> print_usage(std::string_view program) {
  rt::Stdout& out = rt::Stdout::get();
  VORN_TRY(out.write(usage_text(program)));
  return out.flush();
}

// --- processors available to this process -------------------------------

std::optional<std::uint64_t> affinity_count() {
  for (int cpus = 1024; cpus <= 1 << 20; cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) return std::nullopt;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    if (sched_getaffinity(0, size, set) == 0) {
      const int count = CPU_COUNT_S(size, set);
      CPU_FREE(set);
      if (count > 0) return static_cast<std::uint64_t>(count);
      return std::nullopt;
    }
    CPU_FREE(set);
    if (errno != EINVAL) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> out;
  while (true) {
    const std::size_t at = text.find(sep);
    out.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return out;
}

std::optional<std::int64_t> to_int(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// ceil(quota / period), or nothing for no limit.
std::optional<std::uint64_t> quota_cpus(std::int64_t quota, std::int64_t period) {
  if (quota <= 0 || period <= 0) return std::nullopt;
  return static_cast<std::uint64_t>((quota + period - 1) / period);
}

// One cgroup mount from /proc/self/mountinfo.
struct CgroupMount {
  std::string root;         // the cgroup path the mount shows at its top
  std::string mount_point;  // where it is mounted
  std::string fs_type;      // "cgroup2" or "cgroup"
  std::string super_options;
};

std::vector<CgroupMount> cgroup_mounts(std::string_view mountinfo) {
  std::vector<CgroupMount> mounts;
  for (const std::string& line : split(mountinfo, '\n')) {
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream before(line.substr(0, dash)), after(line.substr(dash + 3));
    std::string id, parent, dev, root, mount_point, fs_type, source, super_options;
    if (!(before >> id >> parent >> dev >> root >> mount_point)) continue;
    if (!(after >> fs_type >> source >> super_options)) continue;
    if (fs_type == "cgroup2" || fs_type == "cgroup")
      mounts.push_back({root, mount_point, fs_type, super_options});
  }
  return mounts;
}

bool has_word(std::string_view list, std::string_view word) {
  for (const std::string& w : split(list, ','))
    if (w == word) return true;
  return false;
}

// The directory of `cgroup_path` under `mount`, or nothing when the mount
// does not show it.
std::optional<std::string> cgroup_dir(const CgroupMount& mount, std::string_view cgroup_path) {
  std::string_view rel = cgroup_path;
  if (mount.root != "/") {
    if (!rel.starts_with(mount.root)) return std::nullopt;
    rel.remove_prefix(mount.root.size());
    if (!rel.empty() && rel.front() != '/') return std::nullopt;
  }
  while (!rel.empty() && rel.back() == '/') rel.remove_suffix(1);
  return mount.mount_point + std::string(rel);
}

// The smallest quota of the cgroup at `dir` and its ancestors up to `top`;
// `read_quota` reads one directory.
template <class ReadQuota>
std::optional<std::uint64_t> smallest_quota(std::string dir, const std::string& top,
                                            ReadQuota read_quota) {
  std::optional<std::uint64_t> best;
  while (true) {
    if (auto q = read_quota(dir)) best = best ? std::min(*best, *q) : *q;
    if (dir.size() <= top.size()) break;
    const std::size_t slash = dir.rfind('/');
    if (slash == std::string::npos || slash < top.size()) break;
    dir.resize(slash);
  }
  return best;
}

}  // namespace

std::optional<std::uint64_t> detail::cgroup_cpu_limit(std::string_view self_cgroup,
                                                      std::string_view mountinfo,
                                                      std::string_view fs_root) {
  std::vector<CgroupMount> mounts = cgroup_mounts(mountinfo);
  for (CgroupMount& m : mounts) m.mount_point.insert(0, fs_root);
  std::optional<std::uint64_t> best;
  auto take = [&best](std::optional<std::uint64_t> q) {
    if (q) best = best ? std::min(*best, *q) : *q;
  };

  for (const std::string& line : split(self_cgroup, '\n')) {
    // "{hierarchy id}:{controllers}:{path}"
    const std::size_t c1 = line.find(':');
    if (c1 == std::string::npos) continue;
    const std::size_t c2 = line.find(':', c1 + 1);
    if (c2 == std::string::npos) continue;
    const std::string id = line.substr(0, c1);
    const std::string controllers = line.substr(c1 + 1, c2 - c1 - 1);
    const std::string path = line.substr(c2 + 1);

    if (id == "0" && controllers.empty()) {
      // cgroup v2: cpu.max holds "{quota} {period}" or "max {period}".
      for (const CgroupMount& m : mounts) {
        if (m.fs_type != "cgroup2") continue;
        auto dir = cgroup_dir(m, path);
        if (!dir) continue;
        take(smallest_quota(*dir, m.mount_point, [](const std::string& d) {
          auto text = read_file(d + "/cpu.max");
          if (!text) return std::optional<std::uint64_t>();
          std::istringstream s(*text);
          std::string quota, period;
          if (!(s >> quota >> period) || quota == "max") return std::optional<std::uint64_t>();
          auto q = to_int(quota);
          auto p = to_int(period);
          if (!q || !p) return std::optional<std::uint64_t>();
          return quota_cpus(*q, *p);
        }));
        break;
      }
    } else if (has_word(controllers, "cpu")) {
      // cgroup v1: cpu.cfs_quota_us (-1 for no limit) and cpu.cfs_period_us.
      for (const CgroupMount& m : mounts) {
        if (m.fs_type != "cgroup" || !has_word(m.super_options, "cpu")) continue;
        auto dir = cgroup_dir(m, path);
        if (!dir) continue;
        take(smallest_quota(*dir, m.mount_point, [](const std::string& d) {
          auto quota = read_file(d + "/cpu.cfs_quota_us");
          auto period = read_file(d + "/cpu.cfs_period_us");
          if (!quota || !period) return std::optional<std::uint64_t>();
          auto q = to_int(*quota);
          auto p = to_int(*period);
          if (!q || !p) return std::optional<std::uint64_t>();
          return quota_cpus(*q, *p);
        }));
        break;
      }
    }
  }
  return best;
}

namespace {

// --- the failure-report wrapper of a captured run -----------------------

std::atomic<rt::ReportHook> g_previous_hook{nullptr};

// Before a failure that ends the process is reported, writes out what the
// failing thread had captured, so that its output is not lost and comes
// before the report. Both locks are kept: nothing other threads write can
// come between.
void flush_capture_then_report(const rt::FailureReport& report) {
  if (!report.can_unwind) {
    rt::lock_stderr_forever();
    rt::Stdout& out = rt::Stdout::get();
    out.lock_forever();
    const rt::CaptureTarget target = rt::set_capture_target(nullptr);
    std::string captured;
    if (target && target->try_contents(captured)) {
      (void)out.write_whole(captured);
      (void)out.flush();
    }
  }
  const rt::ReportHook previous = g_previous_hook.load();
  (previous != nullptr ? previous : rt::default_report)(report);
}

// The debug form of an argument's bytes: quoted, with every byte that is not
// part of a well-formed character as "\xNN".
std::string debug_bytes(std::string_view bytes) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t j = i;
    while (j < bytes.size()) {
      const rt::Utf8Step step = rt::decode_utf8(bytes, j);
      if (!step.well_formed) break;
      j += step.length;
    }
    if (j > i) {
      const std::string q = rt::quoted(bytes.substr(i, j - i));
      out.append(q, 1, q.size() - 2);
    }
    if (j < bytes.size()) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      const auto b = static_cast<unsigned char>(bytes[j]);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
      ++j;
    }
    i = j;
  }
  out += '"';
  return out;
}

void write_error_line(std::string_view message) {
  rt::print_err("error: " + std::string(message) + "\n");
}

}  // namespace

const OptionTable& option_table() {
  static const OptionTable table = make_option_table();
  return table;
}

std::string usage_text(std::string_view program) {
  return render_usage(option_table(), "Usage: " + std::string(program) + " [OPTIONS] [FILTERS...]") +
         "\n\n" + std::string(kLongHelp);
}

ParseResult parse_run_options(const std::vector<std::string>& args) {
  // 1. The program name, and the arguments to parse.
  const std::string program = args.empty() ? std::string() : args.front();
  const std::vector<std::string> rest =
      args.empty() ? std::vector<std::string>() : std::vector<std::string>(args.begin() + 1, args.end());

  // 2. Tokenise.
  auto tokens = parse_command_line(parser_table(), rest);
  if (auto* error = std::get_if<CommandLineError>(&tokens)) return ParseError{error->message()};
  const ParsedCommandLine& cl = std::get<ParsedCommandLine>(tokens);

  // 3. Help wins over everything below.
  if (cl.present("h")) {
    rt::Result<void> printed = print_usage(program);
    if (!printed) return HelpShown{printed.error()};
    return HelpShown{};
  }

  RunOptions o;

  // 4. The experimental gate.
  bool allowed = false;
  if (cl.present("Z")) {
    if (!rt::env_var(kPreviewVar))
      return ParseError{"the option `Z` is only accepted on the " + std::string(kChannel) +
                        " compiler"};
    if (cl.value("Z") != "unstable-options") return ParseError{"Unrecognized option to `Z`"};
    allowed = true;
  }

  // 5. Experimental flags.
  for (std::string_view name :
       {"force-run-in-process", "exclude-should-panic", "fail-fast", "report-time", "ensure-time"})
    if (!allowed && cl.present(name)) return ParseError{experimental_flag_error(name)};
  o.force_run_in_process = cl.present("force-run-in-process");
  o.exclude_expect_failure = cl.present("exclude-should-panic");
  o.fail_fast = cl.present("fail-fast");

  // 6. Time options.
  if (allowed && (cl.present("report-time") || cl.present("ensure-time"))) {
    TimeOptions t;
    t.enforce = cl.present("ensure-time");
    read_time_limits(kTimeUnitVar, t.unit);
    read_time_limits(kTimeIntegrationVar, t.integration);
    read_time_limits(kTimeDocVar, t.documentation);
    o.time_options = t;
  }

  // 7. Shuffle.
  if (cl.present("shuffle") && !allowed) return ParseError{experimental_flag_error("shuffle")};
  if (allowed) {
    if (cl.present("shuffle")) {
      o.shuffle = true;
    } else {
      const auto v = rt::env_var(kShuffleVar);
      o.shuffle = v && *v != "0";
    }
  }

  // 8. Shuffle seed.
  if (cl.present("shuffle-seed")) {
    if (!allowed)
      return ParseError{"The \"shuffle-seed\" option is only accepted on the " +
                        std::string(kChannel) + " compiler with -Z unstable-options"};
    auto n = parse_number(*cl.value("shuffle-seed"));
    if (auto* reason = std::get_if<std::string>(&n))
      return ParseError{"argument for --shuffle-seed must be a number (error: " + *reason + ")"};
    o.shuffle_seed = std::get<std::uint64_t>(n);
  } else if (allowed) {
    if (const auto v = rt::env_var(kShuffleSeedVar)) {
      auto n = parse_number(*v);
      if (!std::holds_alternative<std::uint64_t>(n))
        rt::fail_thread(std::string(kShuffleSeedVar) + " is `" + *v + "`, should be a number.");
      o.shuffle_seed = std::get<std::uint64_t>(n);
    }
  }

  // 9. Plain flags.
  o.exact = cl.present("exact");
  o.list = cl.present("list");
  o.skip = cl.values("skip");
  o.run_benchmarks = cl.present("bench");
  o.include_tests = !cl.present("bench") || cl.present("test");
  const bool quiet = cl.present("quiet");
  const bool include_ignored = cl.present("include-ignored");

  // 10. The log file, taken as it is.
  o.logfile = cl.value("logfile");

  // 11. Ignored mode.
  const bool only_ignored = cl.present("ignored");
  if (include_ignored && only_ignored)
    return ParseError{"the options --include-ignored and --ignored are mutually exclusive"};
  o.ignored_mode = include_ignored ? IgnoredMode::Include
                   : only_ignored  ? IgnoredMode::Only
                                   : IgnoredMode::Normal;

  // 12. Filters.
  o.filters = cl.free;

  // 13. Capture.
  if (cl.present("no-capture") || cl.present("nocapture")) {
    o.no_capture = true;
  } else {
    const auto v = rt::env_var(kNoCaptureVar);
    o.no_capture = v && *v != "0";
  }

  // 14. Thread count.
  if (const auto v = cl.value("test-threads")) {
    auto n = parse_number(*v);
    if (auto* reason = std::get_if<std::string>(&n))
      return ParseError{"argument for --test-threads must be a number > 0 (error: " + *reason + ")"};
    if (std::get<std::uint64_t>(n) == 0) return ParseError{"argument for --test-threads must not be 0"};
    o.test_threads = std::get<std::uint64_t>(n);
  }

  // 15. Colour.
  if (const auto v = cl.value("color")) {
    if (*v == "auto") o.color = ColorMode::Auto;
    else if (*v == "always") o.color = ColorMode::Always;
    else if (*v == "never") o.color = ColorMode::Never;
    else return ParseError{"argument for --color must be auto, always, or never (was " + *v + ")"};
  }

  // 16. Format.
  if (const auto v = cl.value("format")) {
    if (*v == "pretty") {
      o.format = ReportFormat::Pretty;
    } else if (*v == "terse") {
      o.format = ReportFormat::Terse;
    } else if (*v == "json" || *v == "junit") {
      if (!allowed)
        return ParseError{"The \"" + *v + "\" format is only accepted on the " +
                          std::string(kChannel) + " compiler with -Z unstable-options"};
      o.format = *v == "json" ? ReportFormat::Json : ReportFormat::Junit;
    } else {
      return ParseError{"argument for --format must be pretty, terse, json or junit (was " + *v + ")"};
    }
  } else {
    o.format = quiet ? ReportFormat::Terse : ReportFormat::Pretty;
  }

  // 17. Captured output of passing tests.
  o.show_output = cl.present("show-output");

  // Anything but "0", the empty text included, counts as set.
  const auto list_kind = rt::env_var(kListKindVar);
  o.listing_shows_kind = list_kind && *list_kind != "0";

  // 18. The deprecated log file option is still honoured, with a warning.
  if (o.logfile) rt::print_err("warning: `--logfile` is deprecated");
  return o;
}

std::uint64_t default_thread_count() {
  if (const auto v = rt::env_var(kThreadsVar)) {
    auto n = parse_number(*v);
    if (!std::holds_alternative<std::uint64_t>(n) || std::get<std::uint64_t>(n) == 0)
      rt::fail_thread(std::string(kThreadsVar) + " is `" + *v + "`, should be a positive integer.");
    return std::get<std::uint64_t>(n);
  }
  std::optional<std::uint64_t> count = affinity_count();
  if (!count) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0) count = static_cast<std::uint64_t>(online);
  }
  const auto self_cgroup = read_file("/proc/self/cgroup");
  const auto mountinfo = read_file("/proc/self/mountinfo");
  if (self_cgroup && mountinfo)
    if (const auto quota = detail::cgroup_cpu_limit(*self_cgroup, *mountinfo, ""))
      count = count ? std::min(*count, *quota) : *quota;
  return count.value_or(1);
}

void run_static(std::span<const TestEntry* const> tests) {
  std::vector<std::string> args;
  for (const char* raw : rt::raw_args()) {
    const std::string_view arg(raw);
    if (!rt::is_valid_utf8(arg))
      rt::fail_thread("called `Result::unwrap()` on an `Err` value: " + debug_bytes(arg));
    args.emplace_back(arg);
  }
  std::vector<TestEntry> entries;
  entries.reserve(tests.size());
  for (const TestEntry* entry : tests) entries.push_back(*entry);
  run_with_args(args, std::move(entries));
}

void run_with_args(const std::vector<std::string>& args, std::vector<TestEntry> tests) {
  ParseResult parsed = parse_run_options(args);
  if (auto* error = std::get_if<ParseError>(&parsed)) {
    write_error_line(error->message);
    rt::exit_process(101);
  }
  if (auto* help = std::get_if<HelpShown>(&parsed)) {
    if (help->write_error) {
      write_error_line("io error when printing help: " + help->write_error->message);
      rt::exit_process(101);
    }
    return;
  }
  RunOptions& options = std::get<RunOptions>(parsed);

  // The build-system protocol: a bad variable ends the process before
  // anything is printed or created.
  rt::Result<TestProtocol> protocol = read_test_protocol(/*for_run=*/!options.list);
  if (!protocol) {
    write_error_line(protocol.error().message);
    rt::exit_process(101);
  }
  if (options.filters.empty() && protocol.value().test_filter)
    options.filters.push_back(*protocol.value().test_filter);
  options.shard = protocol.value().shard;
  options.xml_output_file = protocol.value().xml_output_file;
  options.suite_name = suite_name(args.empty() ? std::string_view() : std::string_view(args[0]));

  // Every end from here on, but a crash or an abort, removes the
  // premature-exit file first.
  PrematureExitFile premature_exit;
  if (const auto& path = protocol.value().premature_exit_file) {
    rt::Result<PrematureExitFile> created = PrematureExitFile::create(*path);
    if (!created) {
      write_error_line(created.error().message);
      rt::exit_process(101);
    }
    premature_exit = std::move(created).value();
  }
  const auto end_normally = [&premature_exit](std::optional<std::string> error_line,
                                              int status) {
    rt::Result<void> removed = premature_exit.remove();
    if (error_line) write_error_line(*error_line);
    if (!removed) {
      write_error_line(removed.error().message);
      status = 101;
    }
    if (status != 0) rt::exit_process(status);
  };

  if (options.list) {
    rt::Result<void> listed = list_tests(options, std::move(tests));
    if (!listed) end_normally("io error when listing tests: " + listed.error().message, 101);
    end_normally(std::nullopt, 0);
    return;
  }

  if (const auto& path = protocol.value().shard_status_file) {
    rt::Result<void> touched = touch_shard_status_file(*path);
    if (!touched) end_normally(touched.error().message, 101);
  }

  const bool capture = !options.no_capture;
  if (capture) {
    g_previous_hook.store(rt::set_report_hook(&flush_capture_then_report));
    rt::set_capture_inheritance(true);
  }
  // The thread count is resolved here, once, for the run loop and the
  // writers alike: a bad VORN_TEST_THREADS ends the process before the log
  // file is touched or anything is printed.
  if (!options.test_threads) options.test_threads = default_thread_count();
  rt::Result<bool> verdict = run_tests(options, std::move(tests));
  if (capture) {
    rt::set_report_hook(g_previous_hook.load());
    rt::set_capture_inheritance(false);
  }

  if (!verdict) end_normally("io error when running tests: " + verdict.error().message, 101);
  end_normally(std::nullopt, verdict.value() ? 0 : 101);
}

}  // namespace vorn::runner
