// A file open for writing: the one place the runner writes bytes to a file
// descriptor it owns (the log file, the report files of the build-system
// protocol).
#pragma once

#include <string>
#include <string_view>

#include "vorn/rt/result.hpp"

namespace vorn::runner {

// The working directory the process had when this was first called, as a
// descriptor (AT_FDCWD when none could be had). The runner calls it before
// any test runs, and opens, replaces and removes its files relative to it:
// a relative path names what it named then, whatever directory a test
// moves to.
int start_directory();

// Owns its descriptor and closes it on destruction. Movable, not copyable.
class FileWriter {
 public:
  // Opens `path` (relative to `start_directory()`) write-only and
  // close-on-exec, with `extra_flags` (O_CREAT, O_TRUNC, ...) and mode 0666
  // before the umask. The open never waits: a FIFO that no process reads is
  // the error ENXIO. The error is the system's (rt::os_error), for the
  // caller to name the file.
  static rt::Result<FileWriter> open(const std::string& path, int extra_flags);

  FileWriter(FileWriter&& other) noexcept;
  FileWriter& operator=(FileWriter&& other) noexcept;
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;
  ~FileWriter();

  // Writes all of `text` before returning, through interrupted and partial
  // writes. The error is the system's.
  rt::Result<void> write(std::string_view text);

 private:
  explicit FileWriter(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace vorn::runner
