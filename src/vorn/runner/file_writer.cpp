// The runner's file writer.
#include "vorn/runner/file_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vorn::runner {

// Opens files relative to one remembered directory and writes text to them in full. The
// directory's descriptor is made on the first call and never closed, so that call must come before
// any change of directory. A writer's moves leave -1 behind, which keeps two writers from closing
// one descriptor.
int start_directory() {
  static const int fd = [] {
    const int dir = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    return dir >= 0 ? dir : AT_FDCWD;
  }();
  return fd;
}

rt::Result<FileWriter> FileWriter::open(const std::string& path, int extra_flags) {
  int fd;
  do {
    fd = ::openat(start_directory(), path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | extra_flags,
                  0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return rt::os_error(errno);
  FileWriter file(fd);
  // Writes wait as usual (for a FIFO's reader to catch up, say).
  const int flags = ::fcntl(fd, F_GETFL);
  // A caller that asked for O_NONBLOCK itself keeps it.
  if (flags >= 0 && (flags & O_NONBLOCK) && !(extra_flags & O_NONBLOCK))
    (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

FileWriter::FileWriter(FileWriter&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileWriter::~FileWriter() {
  if (fd_ >= 0) ::close(fd_);
}

rt::Result<void> FileWriter::write(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return rt::os_error(errno);
    }
    // After a write of 3 bytes out of 10, the next pass starts at the fourth.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace vorn::runner
