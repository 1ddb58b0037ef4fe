// Death tests: the statement in a child process (vorn/rt/death.hpp), judged
// and described as GoogleTest does.
#include "death.hpp"

#include <atomic>
#include <charconv>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <sys/wait.h>

#include "gtest/gtest-death-test.h"
#include "gtest/gtest-flags.h"
#include "running.hpp"
#include "vorn/rt/death.hpp"
#include "vorn/rt/print.hpp"
#include "vorn/runner/build_protocol.hpp"

namespace testing {

// Runs a death test's statement in a child process and judges how that child ended. run_death_test
// takes the test's next place, then either passes a run_statement callback to a forked child or
// starts the program anew with a text token naming the place. In such a new process the same
// function runs again: it lets other death tests pass and runs only the one whose index, line and
// test name match. settle_death_test_style must run before the tests, since it sets the flag that
// picks the route, and adjust_for_death_child narrows the child's run to that one test.
bool ExitedWithCode::operator()(int exit_status) const {
  return WIFEXITED(exit_status) && WEXITSTATUS(exit_status) == exit_code_;
}

// WTERMSIG has a meaning only once WIFSIGNALED holds, so the order of the two tests matters. A
// child that exits by itself does not match, whatever its exit code.
bool KilledBySignal::operator()(int exit_status) const {
  return WIFSIGNALED(exit_status) && WTERMSIG(exit_status) == signum_;
}

namespace internal {

// Exit status 3 or death by any signal matches; exit status 0 does not.
bool ExitedUnsuccessfully::operator()(int exit_status) const {
  return WIFSIGNALED(exit_status) || (WIFEXITED(exit_status) && WEXITSTATUS(exit_status) != 0);
}

namespace {

// How the statement ended in the child, when it did not end the child.
enum : unsigned char { kReturned = 'R', kReturnStatement = 'I', kThrew = 'T' };

// Carries the statement through the void* context to run_statement. It sits on run_death_test's
// stack and borrows its pointers, so it must not outlive that call.
struct Child {
  DeathStatement statement;
  void* object;
  const char* file;
  int line;
};

unsigned char run_statement(void* context) {
  const Child& child = *static_cast<const Child*>(context);
  // Stays false when a return inside the statement leaves it early; that is how an illegal return
  // is told from one that ran to its end.
  bool finished = false;
  try {
    child.statement(child.object, finished);
  } catch (const std::exception& e) {
    // The exception's text goes out here because the parent gets just one byte for the outcome,
    // and that byte cannot hold a message.
    vorn::rt::print_err("\n" + std::string(child.file) + ":" + std::to_string(child.line) +
                        ":: Caught std::exception-derived exception escaping the death test "
                        "statement. Exception message: " + description_of(e) + "\n");
    return kThrew;
  } catch (...) {
    return kThrew;
  }
  return finished ? kReturned : kReturnStatement;
}

// Each line of the child's standard error after "[  DEATH   ] ".
std::string death_lines(const std::string& output) {
  // The prefix also follows a final line feed, so "a\n" gives one full line and then a bare
  // prefix; empty output gives the prefix alone.
  std::string text = "[  DEATH   ] ";
  for (char c : output) {
    text += c;
    if (c == '\n') text += "[  DEATH   ] ";
  }
  return text;
}

std::string exit_summary(int status) {
  // A status that is not an exit is taken as a signal, so this is for children that have ended,
  // not stopped ones.
  if (WIFEXITED(status)) return "Exited with exit status " + std::to_string(WEXITSTATUS(status));
  std::string text = "Terminated by signal " + std::to_string(WTERMSIG(status));
  if (WCOREDUMP(status)) text += " (core dumped)";
  return text;
}

std::atomic<bool> g_new_process{false};

// What a death test's child re-runs: "<index> <line> <test>", the death
// test's number in its test, its line, and the test's runner name.
struct ChildTarget {
  unsigned index = 0;
  int line = 0;
  std::string test;
};

std::optional<ChildTarget> parse_target(std::string_view token) {
  ChildTarget target;
  const char* end = token.data() + token.size();
  auto [p, e] = std::from_chars(token.data(), end, target.index);
  if (e != std::errc() || p == end || *p != ' ') return std::nullopt;
  auto [q, f] = std::from_chars(p + 1, end, target.line);
  if (f != std::errc() || q == end || *q != ' ' || q + 1 == end) return std::nullopt;
  target.test.assign(q + 1, end);
  return target;
}

// This process's target, when it is a death test's child with a good token.
const std::optional<ChildTarget>& child_target() {
  // Parsed once, on first use; initialisation of a local static is thread-safe, so parallel tests
  // may call this.
  static const std::optional<ChildTarget> target = []() -> std::optional<ChildTarget> {
    const vorn::rt::DeathChildToken& child = vorn::rt::death_child_token();
    if (!child.token) return std::nullopt;
    return parse_target(*child.token);
  }();
  return target;
}

// What the child's run must not see: the files a run leaves for the build
// system, which are the parent's.
std::vector<std::string_view> dropped_variables() {
  std::vector<std::string_view> names(vorn::runner::protocol_file_variables().begin(),
                                      vorn::runner::protocol_file_variables().end());
  names.push_back("GTEST_OUTPUT");
  return names;
}

}  // namespace

AssertionResult run_death_test(const char* statement_text, const char* file, int line,
                               DeathPredicate predicate, const void* predicate_object,
                               const DeathTestMatcher& matcher, DeathStatement statement,
                               void* statement_object) {
  const std::string head = std::string("Death test: ") + statement_text + "\n    Result: ";
  Child child{statement, statement_object, file, line};
  // Taken before the child branch so that parent and child number the death tests alike; a child
  // passing one by still uses up its index.
  const std::optional<DeathTestPlace> place = next_death_test();
  if (is_death_child()) {
    // Only the death test this child is for runs; the others it passes by
    // are the parent's to judge.
    const std::optional<ChildTarget>& target = child_target();
    if (target && place && place->index == target->index && line == target->line &&
        place->test == target->test)
      vorn::rt::run_as_death_child(&run_statement, &child);
    return AssertionSuccess();
  }
  vorn::rt::ChildRun run;
  // Without a place there is no test to name in a token, so the statement then runs through
  // run_in_child whatever the style.
  if (g_new_process.load(std::memory_order_relaxed) && place) {
    const std::vector<std::string_view> dropped = dropped_variables();
    run = vorn::rt::run_in_new_process(
        std::to_string(place->index) + " " + std::to_string(line) + " " + place->test, dropped);
  } else {
    run = vorn::rt::run_in_child(&run_statement, &child);
  }
  if (!run.error.empty()) return AssertionFailure() << head << "could not be run: " << run.error;
  // Must come before the checks below: if the child never got to the statement, its exit status
  // says nothing about it.
  if (!run.reached)
    return AssertionFailure() << head
                              << "could not be run: the test did not get to this death test "
                                 "again when run anew in a child process ("
                              << exit_summary(run.wait_status) << ")";
  // The byte is the one run_statement gave. A statement that came back did not die, so neither the
  // predicate nor the pattern is asked.
  if (run.returned) {
    const char* result = *run.returned == kReturned          ? "failed to die."
                         : *run.returned == kReturnStatement ? "illegal return in test statement."
                                                             : "threw an exception.";
    return AssertionFailure() << head << result << "\n Error msg:\n"
                              << death_lines(run.error_output);
  }
  if (!predicate(predicate_object, run.wait_status))
    return AssertionFailure() << head << "died but not with expected exit code:\n            "
                              << exit_summary(run.wait_status) << "\nActual msg:\n"
                              << death_lines(run.error_output);
  // Three outcomes: no value for a pattern that does not compile, false for no match, true for a
  // match. The first two both fail, the first with an extra line on the pattern.
  const std::optional<bool> matched =
      vorn::rt::search_extended_regex(matcher.pattern, run.error_output);
  if (matched && *matched) return AssertionSuccess();
  AssertionResult failure = AssertionFailure();
  if (!matched)
    failure << "Regular expression \"" << matcher.pattern
            << "\" is not a valid POSIX Extended regular expression.\n";
  return failure << head << "died but not with expected error.\n  Expected: contains regular "
                            "expression \""
                 << matcher.pattern << "\"\nActual msg:\n" << death_lines(run.error_output);
}

void settle_death_test_style() {
  // Relaxed order is enough because no other data is published through the flag.
  g_new_process.store(GTEST_FLAG_GET(death_test_style) == "threadsafe" ||
                          vorn::rt::forked_children_may_hang(),
                      std::memory_order_relaxed);
}

bool is_death_child() { return vorn::rt::death_child_token().token.has_value(); }

std::optional<std::string> adjust_for_death_child(vorn::runner::RunOptions& options) {
  const vorn::rt::DeathChildToken& child = vorn::rt::death_child_token();
  if (!child.error.empty()) return child.error;
  if (!child.token) return std::nullopt;
  const std::optional<ChildTarget>& target = child_target();
  // A token that is there but does not parse stops the run with an error; going on would run the
  // parent's whole selection in the child.
  if (!target) return "bad death test child token `" + *child.token + "`";
  options.list = false;
  options.filters = {target->test};
  options.exact = true;
  // The parent has already chosen this test, so whatever could leave it out again, such as the
  // skip list or the shard, is cleared.
  options.skip.clear();
  options.ignored_mode = vorn::runner::IgnoredMode::Include;
  options.include_tests = true;
  options.run_benchmarks = false;
  options.logfile.reset();
  options.xml_output_file.reset();
  options.shard.reset();
  options.shuffle = false;
  options.fail_fast = false;
  options.test_threads = 1;
  return std::nullopt;
}

}  // namespace internal
}  // namespace testing
