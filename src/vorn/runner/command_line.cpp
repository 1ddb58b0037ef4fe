// Parsing the command line and the environment variables into run options.
#include "vorn/runner/command_line.hpp"

#include <optional>
#include <span>
#include <string>
#include <utility>

#include "vorn/rt/failure.hpp"
#include "vorn/rt/print.hpp"
#include "vorn/rt/process.hpp"
#include "vorn/runner/option_table.hpp"
#include "vorn/runner/option_values.hpp"
#include "vorn/runner/processor_count.hpp"

namespace vorn::runner {

namespace {

// The word naming the toolchain on which experimental options are allowed.
constexpr std::string_view kChannel = "preview";

constexpr const char* kThreadsVar = "VORN_TEST_THREADS";
constexpr const char* kTimeoutVar = "VORN_TEST_TIMEOUT";
constexpr const char* kNoCaptureVar = "VORN_TEST_NOCAPTURE";
constexpr const char* kShuffleVar = "VORN_TEST_SHUFFLE";
constexpr const char* kShuffleSeedVar = "VORN_TEST_SHUFFLE_SEED";
constexpr const char* kTimeUnitVar = "VORN_TEST_TIME_UNIT";
constexpr const char* kTimeIntegrationVar = "VORN_TEST_TIME_INTEGRATION";
constexpr const char* kTimeDocVar = "VORN_TEST_TIME_DOCTEST";
constexpr const char* kPreviewVar = "VORN_PREVIEW";
constexpr const char* kListKindVar = "VORN_LIST_KIND";
constexpr const char* kListSerialVar = "VORN_LIST_SERIAL";

// Reads a "{warn},{critical}" time-limit variable; unset keeps `limits`. A
// bad value fails the main thread.
void read_time_limits(const char* variable, TimeLimits& limits) {
  const std::optional<std::string> value = rt::env_var(variable);
  if (!value) return;
  auto parsed = parse_time_limits(variable, *value);
  if (auto* message = std::get_if<std::string>(&parsed)) rt::fail_process(*message);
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

}  // namespace

// The checks run in a fixed order and the first refusal is the one reported,
// so that a command line with several faults always gets the same error
// line; keep the order when adding an option.
ParseResult parse_run_options(const std::vector<std::string>& args) {
  const std::string program = args.empty() ? std::string() : args.front();
  const std::span<const std::string> rest =
      args.empty() ? std::span<const std::string>() : std::span<const std::string>(args).subspan(1);

  auto tokens = parse_command_line(parser_option_table(), rest);
  if (auto* error = std::get_if<CommandLineError>(&tokens)) return ParseError{error->message()};
  ParsedCommandLine& cl = std::get<ParsedCommandLine>(tokens);

  // Help is printed even when the rest of the line would be refused, so
  // that asking for help never fails.
  if (cl.present("h")) {
    rt::Result<void> printed = print_usage(program);
    if (!printed) return HelpShown{printed.error()};
    return HelpShown{};
  }

  RunOptions o;

  // -Z unstable-options opens the experimental options only where
  // VORN_PREVIEW says the build is a preview one; everything below asks
  // `allowed` before taking one.
  bool allowed = false;
  if (cl.present("Z")) {
    if (!rt::env_var(kPreviewVar))
      return ParseError{"the option `Z` is only accepted on the " + std::string(kChannel) +
                        " compiler"};
    if (cl.value("Z") != "unstable-options") return ParseError{"Unrecognized option to `Z`"};
    allowed = true;
  }

  for (std::string_view name :
       {"force-run-in-process", "exclude-should-panic", "fail-fast", "report-time", "ensure-time"})
    if (!allowed && cl.present(name)) return ParseError{experimental_flag_error(name)};
  o.force_run_in_process = cl.present("force-run-in-process");
  o.exclude_expect_failure = cl.present("exclude-should-panic");
  o.fail_fast = cl.present("fail-fast");

  // The limit variables are read only when times are asked for: a bad value
  // in one must not fail a run that shows no times.
  if (allowed && (cl.present("report-time") || cl.present("ensure-time"))) {
    TimeOptions t;
    t.enforce = cl.present("ensure-time");
    read_time_limits(kTimeUnitVar, t.unit);
    read_time_limits(kTimeIntegrationVar, t.integration);
    read_time_limits(kTimeDocVar, t.documentation);
    o.time_options = t;
  }

  if (cl.present("shuffle") && !allowed) return ParseError{experimental_flag_error("shuffle")};
  if (allowed) {
    if (cl.present("shuffle")) {
      o.shuffle = true;
    } else {
      const auto v = rt::env_var(kShuffleVar);
      o.shuffle = v && *v != "0";
    }
  }

  // A bad --shuffle-seed is the user's own typing and gets an error line; a
  // bad variable ends the process as a failure, as the other variables do.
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
        rt::fail_process(std::string(kShuffleSeedVar) + " is `" + *v + "`, should be a number.");
      o.shuffle_seed = std::get<std::uint64_t>(n);
    }
  }

  o.exact = cl.present("exact");
  o.list = cl.present("list");
  o.skip = cl.values("skip");
  o.run_benchmarks = cl.present("bench");
  o.include_tests = !cl.present("bench") || cl.present("test");
  const bool quiet = cl.present("quiet");
  const bool include_ignored = cl.present("include-ignored");

  // Taken as given: whether the path can be opened shows when the log is
  // opened, after the listing or run has been chosen.
  o.logfile = cl.value("logfile");

  const bool only_ignored = cl.present("ignored");
  if (include_ignored && only_ignored)
    return ParseError{"the options --include-ignored and --ignored are mutually exclusive"};
  o.ignored_mode = include_ignored ? IgnoredMode::Include
                   : only_ignored  ? IgnoredMode::Only
                                   : IgnoredMode::Normal;

  o.filters = std::move(cl.free);  // a command line may name every test

  if (cl.present("no-capture") || cl.present("nocapture")) {
    o.no_capture = true;
  } else {
    const auto v = rt::env_var(kNoCaptureVar);
    o.no_capture = v && *v != "0";
  }

  // Absent when not given: the default is resolved once, only for a run
  // (entry.cpp), so that a bad VORN_TEST_THREADS does not fail a listing.
  if (const auto v = cl.value("test-threads")) {
    auto n = parse_number(*v);
    if (auto* reason = std::get_if<std::string>(&n))
      return ParseError{"argument for --test-threads must be a number > 0 (error: " + *reason + ")"};
    if (std::get<std::uint64_t>(n) == 0) return ParseError{"argument for --test-threads must not be 0"};
    o.test_threads = std::get<std::uint64_t>(n);
  }

  if (const auto v = cl.value("color")) {
    if (*v == "auto") o.color = ColorMode::Auto;
    else if (*v == "always") o.color = ColorMode::Always;
    else if (*v == "never") o.color = ColorMode::Never;
    else return ParseError{"argument for --color must be auto, always, or never (was " + *v + ")"};
  }

  // --format wins over -q, whichever comes first.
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

  o.show_output = cl.present("show-output");

  // Anything but "0", the empty text included, counts as set.
  const auto list_kind = rt::env_var(kListKindVar);
  o.listing_shows_kind = list_kind && *list_kind != "0";
  const auto list_serial = rt::env_var(kListSerialVar);
  o.listing_shows_serial = list_serial && *list_serial != "0";

  // Still honoured; the warning comes last, once the line is known to be
  // accepted, so that a refused line prints nothing but its error.
  if (o.logfile) rt::print_err("warning: `--logfile` is deprecated");
  return o;
}

std::uint64_t default_thread_count() {
  if (const auto v = rt::env_var(kThreadsVar)) {
    auto n = parse_number(*v);
    if (!std::holds_alternative<std::uint64_t>(n) || std::get<std::uint64_t>(n) == 0)
      rt::fail_process(std::string(kThreadsVar) + " is `" + *v + "`, should be a positive integer.");
    return std::get<std::uint64_t>(n);
  }
  return available_processors().value_or(1);
}

std::optional<std::uint64_t> test_timeout_from_env() {
  const auto v = rt::env_var(kTimeoutVar);
  if (!v) return std::nullopt;
  auto n = parse_number(*v);
  if (!std::holds_alternative<std::uint64_t>(n) || std::get<std::uint64_t>(n) == 0)
    rt::fail_process(std::string(kTimeoutVar) + " is `" + *v + "`, should be a positive integer.");
  return std::get<std::uint64_t>(n);
}

}  // namespace vorn::runner
