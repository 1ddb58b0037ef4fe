// The process entry: sets up the runtime around the program.
#include "vorn/rt/process_entry.hpp"

#include <csignal>


#include "vorn/rt/crash.hpp"
#include "vorn/rt/current_thread.hpp"
#include "vorn/rt/failure.hpp"
#include "vorn/rt/forced_unwind.hpp"
#include "vorn/rt/print.hpp"
#include "vorn/rt/process.hpp"

namespace vorn::rt {

int process_main(int argc, char** argv, void (*program_entry)()) {
  detail::keep_args(argc, argv);
  set_current_thread_name("main");
  // A closed pipe on standard output is an error of the write, not the end
  // of the process.
  std::signal(SIGPIPE, SIG_IGN);
  detail::hold_write_signals();
  (void)Stdout::get();  // takes its own descriptor now, before any test runs
  take_stderr_descriptor();
  install_stream_redirect();
  install_terminate_handler();
  install_crash_handler();
  try {
    program_entry();
  } catch (vorn::rt::ForcedUnwind&) {
    throw;
  } catch (...) {
    // A failure of the main thread: reported when raised (or now, for a
    // foreign exception); the process fails.
    (void)current_payload(BoundaryLocation{});
    exit_process(101);
  }
  (void)Stdout::get().flush();
  return 0;
}

}  // namespace vorn::rt
