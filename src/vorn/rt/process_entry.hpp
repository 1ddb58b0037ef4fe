// The process entry: what a test executable's main() hands over to.
#pragma once

namespace vorn::rt {

// Records the arguments, names the main thread "main", ignores SIGPIPE (a
// closed output is an error of the write) and holds it and SIGXFSZ blocked
// on the main thread (see `detail::hold_write_signals`), redirects the standard streams,
// installs the terminate and crash handlers, calls `program_entry` and
// returns the exit status (0) once it returns. A failure that escapes
// `program_entry` is a failure of the main thread: reported (a raised one
// already was), then the process exits with status 101.
int process_main(int argc, char** argv, void (*program_entry)());

}  // namespace vorn::rt
