// The process entry and process services.
#include "vorn/rt/process.hpp"

#include <csignal>
#include <cstdlib>
#include <cxxabi.h>

#include <unistd.h>

#include "vorn/rt/crash.hpp"
#include "vorn/rt/failure.hpp"
#include "vorn/rt/print.hpp"
#include "vorn/rt/text.hpp"
#include "vorn/rt/thread.hpp"

namespace vorn::rt {
namespace {

int g_argc = 0;
char** g_argv = nullptr;

}  // namespace

int process_main(int argc, char** argv, void (*program_entry)()) {
  g_argc = argc;
  g_argv = argv;
  set_current_thread_name("main");
  // A closed pipe on standard output is an error of the write, not the end
  // of the process.
  std::signal(SIGPIPE, SIG_IGN);
  install_stream_redirect();
  install_terminate_handler();
  install_crash_handler();
  try {
    program_entry();
  } catch (abi::__forced_unwind&) {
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

std::span<char* const> raw_args() {
  return std::span<char* const>(g_argv, static_cast<std::size_t>(g_argc > 0 ? g_argc : 0));
}

std::optional<std::string> env_var(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

void exit_process(int status) {
  (void)Stdout::get().flush();
  ::_exit(status);
}

}  // namespace vorn::rt
