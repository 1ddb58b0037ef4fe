// Death tests: the statement in a child process (vorn/rt/death.hpp), judged
// and described as GoogleTest does.
#include <exception>
#include <string>

#include <sys/wait.h>

#include "gtest/gtest-death-test.h"
#include "vorn/rt/death.hpp"
#include "vorn/rt/print.hpp"

namespace testing {

bool ExitedWithCode::operator()(int exit_status) const {
  return WIFEXITED(exit_status) && WEXITSTATUS(exit_status) == exit_code_;
}

bool KilledBySignal::operator()(int exit_status) const {
  return WIFSIGNALED(exit_status) && WTERMSIG(exit_status) == signum_;
}

namespace internal {

bool ExitedUnsuccessfully::operator()(int exit_status) const {
  return WIFSIGNALED(exit_status) || (WIFEXITED(exit_status) && WEXITSTATUS(exit_status) != 0);
}

namespace {

// How the statement ended in the child, when it did not end the child.
enum : unsigned char { kReturned = 'R', kReturnStatement = 'I', kThrew = 'T' };

struct Child {
  DeathStatement statement;
  void* object;
  const char* file;
  int line;
};

unsigned char run_statement(void* context) {
  const Child& child = *static_cast<const Child*>(context);
  bool finished = false;
  try {
    child.statement(child.object, finished);
  } catch (const std::exception& e) {
    vorn::rt::print_err("\n" + std::string(child.file) + ":" + std::to_string(child.line) +
                        ":: Caught std::exception-derived exception escaping the death test "
                        "statement. Exception message: " + e.what() + "\n");
    return kThrew;
  } catch (...) {
    return kThrew;
  }
  return finished ? kReturned : kReturnStatement;
}

// Each line of the child's standard error after "[  DEATH   ] ".
std::string death_lines(const std::string& output) {
  std::string text = "[  DEATH   ] ";
  for (char c : output) {
    text += c;
    if (c == '\n') text += "[  DEATH   ] ";
  }
  return text;
}

std::string exit_summary(int status) {
  if (WIFEXITED(status)) return "Exited with exit status " + std::to_string(WEXITSTATUS(status));
  std::string text = "Terminated by signal " + std::to_string(WTERMSIG(status));
  if (WCOREDUMP(status)) text += " (core dumped)";
  return text;
}

}  // namespace

AssertionResult run_death_test(const char* statement_text, const char* file, int line,
                               DeathPredicate predicate, const void* predicate_object,
                               const DeathTestMatcher& matcher, DeathStatement statement,
                               void* statement_object) {
  const std::string head = std::string("Death test: ") + statement_text + "\n    Result: ";
  Child child{statement, statement_object, file, line};
  const vorn::rt::ChildRun run = vorn::rt::run_in_child(&run_statement, &child);
  if (!run.error.empty()) return AssertionFailure() << head << "could not be run: " << run.error;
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

}  // namespace internal
}  // namespace testing
