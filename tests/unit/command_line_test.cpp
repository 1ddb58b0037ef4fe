// Run options built from command lines that consult no environment variable
// (the drivers in tests/e2e cover the variables and the process-level flow).
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "vorn/runner/command_line.hpp"
#include "vorn/runner/option_table.hpp"
#include "vorn/runner/processor_count.hpp"
#include "vorn/test.hpp"

namespace runner::command_line {

using namespace vorn::runner;

namespace {

// Prepends a program name because parse_run_options takes a whole argument vector, so the tests
// list only what follows it. The vector is taken by value, so the insertion changes this copy
// alone.
ParseResult parse(std::vector<std::string> args) {
  args.insert(args.begin(), "prog");
  return parse_run_options(args);
}

// Folds the three possible results into one string, so a case that parses when it should be
// refused shows up as "<options>" or "<help>" in a readable comparison instead of failing on
// variant access.
std::string error_of(std::vector<std::string> args) {
  ParseResult r = parse(std::move(args));
  if (auto* e = std::get_if<ParseError>(&r)) return e->message;
  return std::holds_alternative<HelpShown>(r) ? "<help>" : "<options>";
}

// For tests that expect success. A refusal raises with the parser's own message first, because the
// assertion below could only say that the variant holds something else; that assertion is then
// left to catch a help result.
RunOptions options_of(std::vector<std::string> args) {
  ParseResult r = parse(std::move(args));
  if (auto* e = std::get_if<ParseError>(&r)) vorn::rt::raise_failure("unexpected error: " + e->message);
  VORN_ASSERT(std::holds_alternative<RunOptions>(r));
  return std::get<RunOptions>(r);
}

struct ErrorCase {
  std::vector<std::string> args;
  std::string message;
};

}  // namespace

// Many cases hold two faults at once, and the message expected shows which check runs first. For
// example, "--ensure-time --report-time" is refused for report-time although ensure-time comes
// first on the line, so the order follows the checks and not the arguments. Reordering the checks
// in the parser breaks these rows.
VORN_TEST(refuses_bad_command_lines_with_the_first_failing_check) {
  // The gate is examined before a value is parsed: "--shuffle-seed x" gets this text and no
  // complaint about the number.
  const std::string gate = " is only accepted on the preview compiler with -Z unstable-options";
  // 18446744073709551616 is 2^64, one more than a 64-bit unsigned count can hold, so it marks the
  // exact start of the "too large" reason. Zero has a message of its own however it is spelled:
  // "0", "+0" and "000" all parse as numbers and are refused afterwards.
  const std::vector<ErrorCase> cases = {
      {{"--bogus"}, "Unrecognized option: 'bogus'"},
      {{"--help", "--bogus"}, "Unrecognized option: 'bogus'"},
      {{"-h", "--help"}, "Option 'help' given more than once"},
      {{"--nocapture", "--nocapture"}, "Option 'nocapture' given more than once"},
      {{"--exact=yes"}, "Option 'exact' does not take an argument"},
      {{"--test-threads"}, "Argument to option 'test-threads' missing"},
      // Experimental flags in their order of examination.
      {{"--ensure-time", "--force-run-in-process"}, "The \"force-run-in-process\" flag" + gate},
      {{"--fail-fast", "--exclude-should-panic"}, "The \"exclude-should-panic\" flag" + gate},
      {{"--shuffle", "--fail-fast"}, "The \"fail-fast\" flag" + gate},
      {{"--ensure-time", "--report-time"}, "The \"report-time\" flag" + gate},
      {{"--ensure-time"}, "The \"ensure-time\" flag" + gate},
      {{"--shuffle-seed", "1", "--shuffle"}, "The \"shuffle\" flag" + gate},
      {{"--shuffle-seed", "x"}, "The \"shuffle-seed\" option" + gate},
      {{"--ignored", "--include-ignored"}, "the options --include-ignored and --ignored are mutually exclusive"},
      {{"--include-ignored", "--ignored", "--test-threads=0"},
       "the options --include-ignored and --ignored are mutually exclusive"},
      // The number rule's reasons.
      {{"--test-threads", "0"}, "argument for --test-threads must not be 0"},
      {{"--test-threads=+0"}, "argument for --test-threads must not be 0"},
      {{"--test-threads", "000"}, "argument for --test-threads must not be 0"},
      {{"--test-threads="}, "argument for --test-threads must be a number > 0 (error: cannot parse integer from empty string)"},
      {{"--test-threads", "-1"}, "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--test-threads", "+"}, "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--test-threads", "-"}, "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--test-threads", " 1"}, "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--test-threads", "0x10"}, "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--test-threads", "1_000"}, "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--test-threads", "++1"}, "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--test-threads", "18446744073709551616"},
       "argument for --test-threads must be a number > 0 (error: number too large to fit in target type)"},
      {{"--test-threads", "99999999999999999999999"},
       "argument for --test-threads must be a number > 0 (error: number too large to fit in target type)"},
      {{"--test-threads", "1", "--color", "Always"},
       "argument for --color must be auto, always, or never (was Always)"},
      {{"--color="}, "argument for --color must be auto, always, or never (was )"},
      {{"--color", "never", "--format", "json"}, "The \"json\" format" + gate},
      {{"--format", "junit"}, "The \"junit\" format" + gate},
      {{"--format", "Pretty"}, "argument for --format must be pretty, terse, json or junit (was Pretty)"},
      {{"-q", "--format", "xml"}, "argument for --format must be pretty, terse, json or junit (was xml)"},
  };
  for (const ErrorCase& c : cases) {
    std::string joined;
    // The brackets keep argument boundaries visible: "--test-threads" followed by " 1" becomes
    // "<--test-threads>< 1>". The joined text is put on both sides of the comparison, so it cannot
    // cause a mismatch but names the failing row.
    for (const std::string& a : c.args) joined += "<" + a + ">";
    VORN_ASSERT_EQ(joined + " " + error_of(c.args), joined + " " + c.message);
  }
}

// Help is decided after the options are recognised but before their values and combinations are
// judged. A bad colour, the two exclusive ignore flags and the gated json format are therefore
// passed over here, while an unknown option or a repeated help flag beside --help is still an
// error in the table above.
VORN_TEST(help_wins_over_later_checks) {
  VORN_ASSERT_EQ(error_of({"--help", "--color=purple"}), "<help>");
  VORN_ASSERT_EQ(error_of({"--ignored", "-h", "--include-ignored", "--format=json"}), "<help>");
  VORN_ASSERT_EQ(error_of({"-qh"}), "<help>");
  VORN_ASSERT_EQ(error_of({"--h"}), "<help>");
}

VORN_TEST(defaults_without_arguments) {
  // The one argument given affects no_capture, which is why that field is not among the assertions
  // below.
  const RunOptions o = options_of({"--no-capture"});
  VORN_ASSERT(!o.list);
  VORN_ASSERT(o.filters.empty());
  VORN_ASSERT(!o.exact);
  VORN_ASSERT(o.skip.empty());
  VORN_ASSERT(o.ignored_mode == IgnoredMode::Normal);
  VORN_ASSERT(o.include_tests);
  VORN_ASSERT(!o.run_benchmarks);
  VORN_ASSERT(!o.logfile.has_value());
  VORN_ASSERT(o.color == ColorMode::Auto);
  VORN_ASSERT(o.format == ReportFormat::Pretty);
  VORN_ASSERT(!o.show_output);
  VORN_ASSERT(!o.shuffle);
  VORN_ASSERT(!o.shuffle_seed.has_value());
  // An unset count stays an empty optional instead of becoming 0, so later code can tell "not
  // given" from a number.
  VORN_ASSERT(!o.test_threads.has_value());
  VORN_ASSERT(!o.time_options.has_value());
  VORN_ASSERT(!o.fail_fast);
  VORN_ASSERT(!o.force_run_in_process);
  VORN_ASSERT(!o.exclude_expect_failure);
  // An empty list (not even a program name) parses too.
  VORN_ASSERT(std::holds_alternative<RunOptions>(parse_run_options({})));
}

VORN_TEST(reads_values_and_flags) {
  // Options and filters may be mixed, and a repeated --skip adds to its list in order where a
  // repeated flag would be refused. The two spellings of the capture flag count as different
  // options, so they may appear together. After "--" everything is a filter, so the second
  // "--list" does not count as a repeat and the empty string is kept as the fourth filter.
  const RunOptions o = options_of({"a", "--skip", "s1", "--exact", "b", "--skip=s2", "--list",
                                   "--test-threads=+4", "--color", "never", "--show-output",
                                   "--nocapture", "--no-capture", "--", "--list", ""});
  VORN_ASSERT_EQ(o.filters.size(), 4u);
  VORN_ASSERT_EQ(o.filters[0], "a");
  VORN_ASSERT_EQ(o.filters[1], "b");
  VORN_ASSERT_EQ(o.filters[2], "--list");
  VORN_ASSERT_EQ(o.filters[3], "");
  VORN_ASSERT_EQ(o.skip.size(), 2u);
  VORN_ASSERT_EQ(o.skip[0], "s1");
  VORN_ASSERT_EQ(o.skip[1], "s2");
  VORN_ASSERT(o.exact);
  VORN_ASSERT(o.list);
  // 0 is a clear sign of a missing value here, because the parser refuses a thread count of 0.
  VORN_ASSERT_EQ(o.test_threads.value_or(0), 4u);
  VORN_ASSERT(o.color == ColorMode::Never);
  VORN_ASSERT(o.show_output);
  VORN_ASSERT(o.no_capture);

  VORN_ASSERT_EQ(options_of({"--test-threads", "007"}).test_threads.value_or(0), 7u);
  // 2^64 - 1, the largest value accepted; the next number up is refused in the error table.
  VORN_ASSERT_EQ(options_of({"--test-threads", "18446744073709551615"}).test_threads.value_or(0),
                 18446744073709551615u);
  VORN_ASSERT(options_of({"--color=always"}).color == ColorMode::Always);
  VORN_ASSERT(options_of({"--color=auto"}).color == ColorMode::Auto);
}

VORN_TEST(chooses_format_ignored_mode_and_benchmarks) {
  VORN_ASSERT(options_of({"-q"}).format == ReportFormat::Terse);
  VORN_ASSERT(options_of({"--quiet"}).format == ReportFormat::Terse);
  // An explicit format wins over -q, which only changes the format when none is named.
  VORN_ASSERT(options_of({"-q", "--format", "pretty"}).format == ReportFormat::Pretty);
  VORN_ASSERT(options_of({"--format=terse"}).format == ReportFormat::Terse);

  VORN_ASSERT(options_of({"--ignored"}).ignored_mode == IgnoredMode::Only);
  VORN_ASSERT(options_of({"--include-ignored"}).ignored_mode == IgnoredMode::Include);

  // --bench alone switches the ordinary tests off; adding --test brings them back. With neither
  // flag, tests run and benchmarks do not.
  const RunOptions bench = options_of({"--bench"});
  VORN_ASSERT(bench.run_benchmarks);
  VORN_ASSERT(!bench.include_tests);
  const RunOptions both = options_of({"--test", "--bench"});
  VORN_ASSERT(both.run_benchmarks);
  VORN_ASSERT(both.include_tests);
  const RunOptions test = options_of({"--test"});
  VORN_ASSERT(!test.run_benchmarks);
  VORN_ASSERT(test.include_tests);
}

VORN_TEST(logfile_is_taken_as_given) {
  // The space and the ".." must survive, since the path is neither split nor normalised.
  VORN_ASSERT_EQ(options_of({"--logfile", "out dir/../x.txt"}).logfile.value_or("<none>"),
                 "out dir/../x.txt");
}

VORN_TEST(usage_text_names_the_program_as_given) {
  // Only the start, the join between the option table and the filter text, and the end are
  // checked, so wording in between can change without touching this test.
  const std::string text = usage_text("./some dir/prog");
  VORN_ASSERT(text.starts_with("Usage: ./some dir/prog [OPTIONS] [FILTERS...]\n\nOptions:\n"));
  VORN_ASSERT(text.find("SEED\n\n\nThe FILTER string") != std::string::npos);
  VORN_ASSERT(text.ends_with("runs it.\n"));
}

VORN_TEST(time_limits_per_kind) {
  // Six different values make a mix-up of kinds, or of warn and critical, visible. The limits
  // count in nanoseconds, so the 1 ms set for unit tests reads back as 1'000'000.
  TimeOptions t;
  t.unit = {std::chrono::milliseconds(1), std::chrono::milliseconds(2)};
  t.integration = {std::chrono::milliseconds(3), std::chrono::milliseconds(4)};
  t.documentation = {std::chrono::milliseconds(5), std::chrono::milliseconds(6)};
  using vorn::TestKind;
  VORN_ASSERT_EQ(t.limits_for(TestKind::Unit).warn.count(), 1'000'000);
  VORN_ASSERT_EQ(t.limits_for(TestKind::Integration).critical.count(), 4'000'000);
  VORN_ASSERT_EQ(t.limits_for(TestKind::Documentation).warn.count(), 5'000'000);
  // The unknown kind has no field to configure, so changing t leaves its limits at the constant.
  VORN_ASSERT_EQ(t.limits_for(TestKind::Unknown).critical.count(), kUnknownKindLimits.critical.count());
  const TimeOptions defaults;
  VORN_ASSERT_EQ(defaults.unit.warn.count(), 50'000'000);
  VORN_ASSERT_EQ(defaults.unit.critical.count(), 100'000'000);
  VORN_ASSERT_EQ(defaults.integration.warn.count(), 500'000'000);
  VORN_ASSERT_EQ(defaults.documentation.critical.count(), 1'000'000'000);
}

namespace {

// A scratch directory holding a fake cgroup file system.
struct FakeRoot {
  std::filesystem::path root;
  FakeRoot() {
    // mkdtemp overwrites the XXXXXX in place, so it needs a writable buffer, and root can only be
    // set after the call. The name is unique, which lets one test hold two roots at once.
    std::string templ = (std::filesystem::temp_directory_path() / "vorn-cgroup-XXXXXX").string();
    VORN_ASSERT(mkdtemp(templ.data()) != nullptr);
    root = templ;
  }
  // Deletes the whole tree, so a copied FakeRoot would lose its files as soon as either copy is
  // destroyed.
  ~FakeRoot() { std::filesystem::remove_all(root); }
  // The relative path must not begin with a slash: joining an absolute path would discard root and
  // write to the real file system. A second write to the same path replaces the text, and the
  // stream closes at the end of its statement, so a following limit() reads the finished file.
  void write(const std::string& relative, const std::string& text) {
    const std::filesystem::path p = root / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  // The cgroup and mount tables are passed as text, while the quota files are looked up below
  // root, so the machine's own cgroups play no part.
  std::optional<std::uint64_t> limit(std::string_view self_cgroup, std::string_view mountinfo) {
    return detail::cgroup_cpu_limit(self_cgroup, mountinfo, root.string());
  }
};

// In a mountinfo line the fourth field is the mount's root inside its file system and the fifth is
// the mount point; the file system type follows the lone dash.
constexpr std::string_view kV2Mount =
    "30 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
// Only the second line carries the cpu controller in its last field. The tmpfs and memory lines
// are there to be passed over.
constexpr std::string_view kV1Mounts =
    "32 23 0:29 / /sys/fs/cgroup rw - tmpfs tmpfs rw,mode=755\n"
    "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
    "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";

}  // namespace

VORN_TEST(cgroup_v2_quota_rounds_up_and_takes_the_smallest_ancestor) {
  FakeRoot fs;
  fs.write("sys/fs/cgroup/app/cpu.max", "max 100000\n");
  // cpu.max holds the quota and then the period, so this is 250000 / 100000 = 2.5 CPUs, rounded up
  // to 3. The parent's "max" sets no limit.
  fs.write("sys/fs/cgroup/app/job/cpu.max", "250000 100000\n");
  VORN_ASSERT_EQ(fs.limit("0::/app/job\n", kV2Mount).value_or(0), 3u);
  fs.write("sys/fs/cgroup/app/cpu.max", "50000 100000\n");  // half a CPU still allows one
  // The parent's 0.5 rounds up to 1, which is below the job's 3, so the tighter ancestor decides.
  VORN_ASSERT_EQ(fs.limit("0::/app/job\n", kV2Mount).value_or(0), 1u);
  // "max" everywhere, or no file at all: no limit.
  fs.write("sys/fs/cgroup/app/cpu.max", "max 100000\n");
  fs.write("sys/fs/cgroup/app/job/cpu.max", "max 100000\n");
  VORN_ASSERT(!fs.limit("0::/app/job\n", kV2Mount).has_value());
  VORN_ASSERT(!fs.limit("0::/elsewhere\n", kV2Mount).has_value());
  // No cgroup2 mount: nothing to read.
  VORN_ASSERT(!fs.limit("0::/app/job\n", "").has_value());
}

VORN_TEST(cgroup_v1_quota_and_a_mount_rooted_below_the_top) {
  FakeRoot fs;
  // Version 1 keeps quota and period in separate files: 150000 / 100000 = 1.5, rounded up to 2.
  fs.write("sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "150000\n");
  fs.write("sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n");
  const std::string_view own = "12:memory:/docker/abc\n4:cpu,cpuacct:/docker/abc\n0::/\n";
  VORN_ASSERT_EQ(fs.limit(own, kV1Mounts).value_or(0), 2u);
  // A quota of -1 is how version 1 says "unlimited", so the period file that remains must not
  // produce a limit.
  fs.write("sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "-1\n");
  VORN_ASSERT(!fs.limit(own, kV1Mounts).has_value());
  // A container that sees its own cgroup as the mount's root.
  FakeRoot inner;
  // The mount's root equals the process's own cgroup path, so nothing is left to append and the
  // files sit directly at the mount point: 400000 / 100000 = 4. Appending the full path would look
  // in cpu/docker/abc, which does not exist here.
  inner.write("sys/fs/cgroup/cpu/cpu.cfs_quota_us", "400000\n");
  inner.write("sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n");
  VORN_ASSERT_EQ(
      inner.limit("3:cpu:/docker/abc\n",
                  "40 32 0:30 /docker/abc /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n")
          .value_or(0),
      4u);
}

}  // namespace runner::command_line
