// The printing facility: capture buffers, the per-thread capture target, the
// line-buffered standard output, unbuffered standard error, and the stream
// buffers behind std::cout, std::cerr and std::clog.
#include "vorn/rt/print.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <iostream>
#include <streambuf>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace vorn::rt {

// ---------------------------------------------------------------------------
// Capture buffers and targets.

CaptureBuffer::~CaptureBuffer() = default;

namespace {

// Below this capacity a buffer doubles. A test that prints more than that is
// likely to print a lot: its buffer then jumps to a large reservation, which
// costs address space only (pages are backed as they are written), so that
// growing never copies tens of megabytes into pages never touched before and
// the peak stays near the captured size. Beyond the reservation it grows
// fourfold. Under the address sanitizer, whose allocator shadows every byte
// it hands out, the reservation would cost what it saves.
constexpr std::size_t kLargeCapacity = std::size_t{1} << 20;
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kReservation = 0;
#else
constexpr std::size_t kReservation = std::size_t{256} << 20;
#endif
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Asks for transparent huge pages over the whole 2 MiB blocks of `bytes`'
// storage: a capture of tens of megabytes then takes a few dozen page
// faults instead of thousands. Only advice: nothing changes if it is
// declined.
void advise_huge_pages(std::string& bytes) {
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + bytes.capacity()) & ~(kHugePage - 1);
  if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

void CaptureBuffer::append(std::string_view bytes) {
  if (bytes.empty()) return;
  std::lock_guard lock(mutex_);
  const std::size_t size = bytes_.size();
  if (bytes.size() > bytes_.capacity() - size) {
    std::size_t capacity = bytes_.capacity() < 256 ? 256 : bytes_.capacity();
    while (bytes.size() > capacity - size && capacity <= bytes_.max_size() / 4) {
      if (capacity >= kLargeCapacity && capacity < kReservation) {
        capacity = kReservation;
      } else {
        capacity *= capacity < kLargeCapacity ? 2 : 4;
      }
    }
    try {
      bytes_.reserve(capacity);
      if (capacity >= kReservation && kReservation != 0) advise_huge_pages(bytes_);
    } catch (const std::bad_alloc&) {
      // Too much address space asked for at once: let the string grow by
      // its own (smaller) steps, which throws if even that fails.
    }
  }
  bytes_.append(bytes);
}

std::string CaptureBuffer::contents() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::string CaptureBuffer::take() {
  std::lock_guard lock(mutex_);
  std::string out = std::move(bytes_);
  bytes_.clear();  // a moved-from string is only valid, not necessarily empty
  return out;
}

bool CaptureBuffer::try_contents(std::string& out) const {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  out.assign(bytes_);
  return true;
}

bool CaptureBuffer::try_write_to(int fd, bool& ends_with_newline) const noexcept {
  if (!mutex_.try_lock()) return false;
  // Only reads the string's pointer and length: no allocation, no locale.
  const char* data = bytes_.data();
  const std::size_t size = bytes_.size();
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ends_with_newline = size == 0 || data[size - 1] == '\n';
  mutex_.unlock();
  return true;
}

namespace {

thread_local CaptureTarget t_capture_target;

// Writes all of `bytes` to `fd`, retrying after signals and partial writes.
Result<void> write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) return Error{"failed to write whole buffer", 0};
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

// Never destroyed: threads still running while the process exits may print.
std::recursive_mutex& stderr_mutex() {
  static std::recursive_mutex* m = new std::recursive_mutex();
  return *m;
}

void write_stderr(std::string_view text) {
  std::lock_guard lock(stderr_mutex());
  (void)write_all(STDERR_FILENO, text);
}

}  // namespace

const CaptureTarget& capture_target() { return t_capture_target; }

CaptureTarget set_capture_target(CaptureTarget target) {
  t_capture_target.swap(target);
  return target;
}

void print_out(std::string_view text) {
  if (CaptureBuffer* buffer = t_capture_target.get()) {
    buffer->append(text);
    return;
  }
  (void)Stdout::get().write(text);
}

void print_err(std::string_view text) {
  if (CaptureBuffer* buffer = t_capture_target.get()) {
    buffer->append(text);
    return;
  }
  write_stderr(text);
}

// ---------------------------------------------------------------------------
// Standard output.

Stdout& Stdout::get() {
  // Never destroyed, for the same reason as the stderr lock.
  static Stdout* instance = new Stdout();
  return *instance;
}

namespace {

// The descriptor the reports go to. Without a descriptor 1 there is nothing
// to write to: -1 makes every write fail with EBADF, as writing to 1 would,
// and keeps a file a test opens later as descriptor 1 out of reach.
int own_stdout_descriptor() {
  const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd >= 0) return fd;
  return errno == EBADF ? -1 : STDOUT_FILENO;
}

}  // namespace

Stdout::Stdout() : fd_(own_stdout_descriptor()) {}

Result<void> Stdout::write_fd(std::string_view bytes) { return write_all(fd_, bytes); }

Result<void> Stdout::write(std::string_view text) {
  std::lock_guard lock(mutex_);
  const std::size_t last_newline = text.rfind('\n');
  if (last_newline == std::string_view::npos) {
    pending_.append(text);
    return {};
  }
  const std::string_view lines = text.substr(0, last_newline + 1);
  const std::string_view rest = text.substr(last_newline + 1);
  Result<void> result;
  if (pending_.empty()) {
    result = write_fd(lines);
  } else {
    // One write for the pending partial line and the lines that complete it.
    pending_.append(lines);
    result = write_fd(pending_);
    pending_.clear();
  }
  pending_.append(rest);
  return result;
}

Result<void> Stdout::write_whole(std::string_view text) {
  std::lock_guard lock(mutex_);
  VORN_TRY(flush());
  return write_fd(text);
}

Result<void> Stdout::flush() {
  std::lock_guard lock(mutex_);
  if (pending_.empty()) return {};
  Result<void> result = write_fd(pending_);
  // Bytes that could not be written are dropped, not retried at every
  // later write.
  pending_.clear();
  return result;
}

void Stdout::lock() { mutex_.lock(); }
void Stdout::unlock() { mutex_.unlock(); }
void Stdout::lock_forever() { mutex_.lock(); }

void lock_stderr() { stderr_mutex().lock(); }
void unlock_stderr() { stderr_mutex().unlock(); }
void lock_stderr_forever() { stderr_mutex().lock(); }

// ---------------------------------------------------------------------------
// The standard streams.

namespace {

// An unbuffered stream buffer that sends every piece to the current thread's
// capture target, or else to the real stream: standard output through
// `Stdout` (line-buffered), standard error directly. Shared by all threads;
// it keeps no state of its own, so concurrent writers only meet in the
// capture buffer's or the stream's lock. It always reports success, so that
// the standard streams never turn bad.
class CaptureAwareStreambuf final : public std::streambuf {
 public:
  explicit CaptureAwareStreambuf(bool is_stdout) : is_stdout_(is_stdout) {}

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    emit(std::string_view(s, static_cast<std::size_t>(n)));
    return n;
  }

  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    emit(std::string_view(&ch, 1));
    return c;
  }

  int sync() override {
    if (is_stdout_ && !t_capture_target) (void)Stdout::get().flush();
    return 0;
  }

 private:
  void emit(std::string_view text) {
    if (CaptureBuffer* buffer = t_capture_target.get()) {
      buffer->append(text);
    } else if (is_stdout_) {
      (void)Stdout::get().write(text);
    } else {
      write_stderr(text);
    }
  }

  bool is_stdout_;
};

}  // namespace

void install_stream_redirect() {
  // Never destroyed: the standard streams outlive every static destructor.
  static CaptureAwareStreambuf* out = new CaptureAwareStreambuf(true);
  static CaptureAwareStreambuf* err = new CaptureAwareStreambuf(false);
  std::cout.flush();
  std::cout.rdbuf(out);
  std::cerr.rdbuf(err);
  std::clog.rdbuf(err);
}

}  // namespace vorn::rt
