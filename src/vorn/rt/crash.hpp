// Reports of fatal signals.
//
// When a thread of the process receives SIGSEGV, SIGBUS, SIGFPE, SIGILL or
// SIGABRT, the crash handler writes to standard error, with
// async-signal-safe calls only:
//
//   "\nthread '{name}' ({tid}) received signal {SIGNAME} ({description})\n"
//
// then, when the crashing thread runs a noted test with a capture buffer, or
// is a thread that such a test started (and captures into its buffer),
//
//   "---- {test} output so far ----\n{captured bytes}---- end of output ----\n"
//
// and, when any tests are noted as running,
//
//   "tests running when the signal arrived:\n" and "    {test}\n" per test,
//
// and then lets the signal take its default action (the process ends by it,
// with a core dump where the system makes one). An abort that follows the
// report of a failure that could not unwind is not reported again.
//
// A request to end the process, SIGTERM, SIGINT, SIGHUP or SIGQUIT, or
// another signal whose default action ends it (SIGALRM, SIGVTALRM, SIGPROF,
// SIGUSR1, SIGUSR2, SIGXCPU), unless ignored or handled when the handler is
// installed, is reported as
//
//   "\nthe process received signal {SIGNAME} ({description})\n"
//
// followed by the running tests as above, and then obeyed the same way.
//
// The runner notes every running test with a `RunningTestNote` on the
// thread that runs its body.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn::rt {

class CaptureBuffer;

// Installs the handler for the signals above, leaving alone any signal that
// already has a handler (a sanitizer's, say), and gives the calling thread an
// alternate signal stack so that a stack overflow can be reported. Called by
// the process entry; later calls do nothing. Threads made by `spawn_thread`
// get an alternate signal stack of their own once the handler is installed,
// and so do the threads that tests start.
void install_crash_handler();

// Notes, for the crash handler, that the current thread runs the test
// `name`, capturing into `capture` (null without capture), from construction
// to destruction. Both must outlive the note. Lock-free; a thread has at most
// one note (a note made while one is in force does nothing), and notes beyond
// the registry's capacity (4096 at once) are not kept.
class RunningTestNote {
 public:
  RunningTestNote(std::string_view name, const CaptureBuffer* capture) noexcept;
  ~RunningTestNote();
  RunningTestNote(const RunningTestNote&) = delete;
  RunningTestNote& operator=(const RunningTestNote&) = delete;

 private:
  int slot_;  // -1: not kept
};

// The names of the tests noted as running now, in no particular order. Not
// for a signal handler (it allocates).
std::vector<std::string> running_test_names();

namespace detail {

// Whether the handler is installed: threads then want an alternate signal
// stack.
bool crash_handler_installed();

// Called right before an abort that follows the report of a failure which
// could not unwind: the SIGABRT that follows is not reported again.
void note_abort_reported();

// For a forked child: the signals the crash handler took end the process by
// their default action again, unreported.
void restore_default_fatal_signals();

}  // namespace detail

}  // namespace vorn::rt
