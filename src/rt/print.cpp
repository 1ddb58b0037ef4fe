// The printing facility: capture buffers, the per-thread capture target, the
// line-buffered standard output, unbuffered standard error, and the stream
// buffers behind std::cout, std::cerr and std::clog.
#include "rt/print.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <iostream>
#include <streambuf>

#include <sys/mman.h>
#include <unistd.h>

namespace vorn::rt {

// ---------------------------------------------------------------------------
// Capture buffers and targets.

namespace {

// From this capacity on, contents get a mapping of their own.
constexpr std::size_t kMappedCapacity = std::size_t{2} << 20;

}  // namespace

CaptureBuffer::~CaptureBuffer() { release_storage(); }

void CaptureBuffer::release_storage() noexcept {
  if (mapped_) {
    ::munmap(data_, capacity_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = capacity_ = 0;
  mapped_ = false;
}

void CaptureBuffer::grow(std::size_t needed) {
  std::size_t capacity = capacity_ < 256 ? 256 : capacity_;
  while (needed > capacity - size_) capacity *= 2;
  if (capacity < kMappedCapacity) {
    char* data = static_cast<char*>(std::realloc(data_, capacity));
    if (data == nullptr) throw std::bad_alloc();
    data_ = data;
    capacity_ = capacity;
    return;
  }
  capacity = (capacity + kMappedCapacity - 1) / kMappedCapacity * kMappedCapacity;
  void* data;
  if (mapped_) {
    data = ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
  } else {
    data = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data != MAP_FAILED) {
      std::memcpy(data, data_, size_);
      std::free(data_);
    }
  }
  // No huge pages: they would save page faults, but the compaction they may
  // trigger makes the slow cases several times slower.
  if (data == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(data);
  capacity_ = capacity;
  mapped_ = true;
}

void CaptureBuffer::append(std::string_view bytes) {
  if (bytes.empty()) return;
  std::lock_guard lock(mutex_);
  if (bytes.size() > capacity_ - size_) grow(bytes.size());
  std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
}

std::string CaptureBuffer::contents() const {
  std::lock_guard lock(mutex_);
  return std::string(data_, size_);
}

std::string CaptureBuffer::take() {
  std::lock_guard lock(mutex_);
  std::string out(data_, size_);
  release_storage();
  return out;
}

bool CaptureBuffer::try_contents(std::string& out) const {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  out.assign(data_, size_);
  return true;
}

bool CaptureBuffer::try_write_to(int fd, bool& ends_with_newline) const noexcept {
  if (!mutex_.try_lock()) return false;
  std::size_t done = 0;
  while (done < size_) {
    const ssize_t n = ::write(fd, data_ + done, size_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ends_with_newline = size_ == 0 || data_[size_ - 1] == '\n';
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

Result<void> Stdout::write_fd(std::string_view bytes) { return write_all(STDOUT_FILENO, bytes); }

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
