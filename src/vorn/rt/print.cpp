// The printing facility: capture buffers, the per-thread capture target, the
// line-buffered standard output, unbuffered standard error, and the stream
// buffers behind std::cout, std::cerr and std::clog.
#include "vorn/rt/print.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <iostream>
#include <streambuf>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include "vorn/rt/current_thread.hpp"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels decline it (EINVAL)
#endif

namespace vorn::rt {

// ---------------------------------------------------------------------------
// Capture buffers and targets.

// What a buffer and its backing thread share (see `grow`), under `mutex`.
struct CaptureBuffer::Backing {
  std::mutex mutex;
  std::condition_variable changed;
  char* next = nullptr;    // the first block not yet backed
  char* end = nullptr;     // the end of the last block it may back
  char* wanted = nullptr;  // the blocks below this are wanted
  bool busy = false;       // backing a block now, outside the lock
  bool stop = false;       // the buffer lets go of it
};

CaptureBuffer::~CaptureBuffer() { stop_backing(); }

namespace {

// How a buffer grows. Up to kHeapCapacity it doubles. A test that prints
// more than that may print a lot: the buffer then jumps to kLargeCapacity,
// and beyond that to a large reservation. Both cost address space only
// (pages are backed as they are written), so that growing copies no more
// than 1 MiB and the peak stays near the captured size; and once a buffer of
// kLargeCapacity has been freed, the allocator hands out the next ones from
// memory it recycles, so that a suite of tests printing up to a megabyte
// each does not fault in fresh pages for every one. Beyond the reservation
// the buffer grows fourfold. Under the address sanitizer, whose allocator
// shadows every byte it hands out, the reservation would cost what it
// saves.
constexpr std::size_t kHeapCapacity = std::size_t{64} << 10;
constexpr std::size_t kLargeCapacity = std::size_t{1} << 20;
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kReservation = 0;
#else
// 256 MiB and a page, the allocator's header included. The kernel commonly
// places a mapping right below the last one it made, and those end on a
// 2 MiB boundary as a rule: the bytes then start one page before a block,
// and the small pages in front of the huge ones (see `grow`) hold the first
// 2 MiB with no block left partly used.
constexpr std::size_t kReservation = (std::size_t{256} << 20) + 4096 - 64;
#endif
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// How far ahead of the bytes the next block of huge pages is asked for: far
// enough for the backing thread to be done before the bytes arrive when the
// kernel has a huge page at hand, near enough to back one block at most
// that the bytes do not need.
constexpr std::size_t kBackAhead = std::size_t{1} << 20;

char* block_after(const char* p) {
  return reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(p) + kHugePage - 1) &
                                 ~std::uintptr_t{kHugePage - 1});
}

// The owner's staging area: large enough that the lock and the bytes'
// bookkeeping are paid once for many small writes, small enough to stay in
// the cache between two moves.
constexpr std::size_t kStageSize = std::size_t{8} << 10;

// The capacity after `capacity` for a buffer that must hold `needed` bytes.
std::size_t next_capacity(std::size_t capacity, std::size_t needed, std::size_t max_size) {
  if (capacity < 256) capacity = 256;
  while (needed > capacity && capacity <= max_size / 4) {
    if (capacity >= kLargeCapacity && capacity < kReservation) {
      capacity = kReservation;
    } else if (capacity >= kHeapCapacity && capacity < kLargeCapacity) {
      capacity = kLargeCapacity;
    } else {
      capacity *= capacity < kHeapCapacity ? 2 : 4;
    }
  }
  return capacity;
}

thread_local CaptureTarget t_capture_target;
// The buffer this thread stages its writes in: its capture target, once it
// has become the target's owner; null otherwise. Its address tells the
// threads apart as owners.
thread_local CaptureBuffer* t_staging = nullptr;

}  // namespace

void CaptureBuffer::append(std::string_view bytes) {
  if (bytes.empty()) return;
  // The owner's path: no lock, no other thread touches the bytes past
  // `staged_`. A thread that starts writing meanwhile is ordered after
  // what is published here (it merges it first), and after it has written
  // the owner takes the lock too.
  if (t_staging == this && !shared_.load(std::memory_order_relaxed)) {
    const std::size_t at = staged_.load(std::memory_order_relaxed);
    if (bytes.size() <= kStageSize - at) {
      std::memcpy(stage_.get() + at, bytes.data(), bytes.size());
      staged_.store(at + bytes.size(), std::memory_order_release);
      return;
    }
  }
  append_slow(bytes);
}

bool CaptureBuffer::append_kept(std::string_view bytes) { return bytes.empty() || append_slow(bytes); }

bool CaptureBuffer::append_slow(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  merge_staged();
  if (!shared_.load(std::memory_order_relaxed)) {
    const void* self = &t_staging;
    if (owner_ == nullptr) owner_ = self;
    if (owner_ != self) {
      // A second writer: from now on every write takes the lock, so that
      // the bytes keep the order of the writes across threads.
      shared_.store(true, std::memory_order_relaxed);
    } else if (t_capture_target.get() == this) {
      if (!stage_) stage_.reset(new (std::nothrow) char[kStageSize]);
      if (stage_) {
        // Everything staged is merged: the area starts again at its front.
        staged_.store(0, std::memory_order_relaxed);
        merged_ = 0;
        t_staging = this;
        if (bytes.size() < kStageSize) {
          std::memcpy(stage_.get(), bytes.data(), bytes.size());
          staged_.store(bytes.size(), std::memory_order_release);
          return true;
        }
      }
    }
  }
  append_locked(bytes);
  return true;
}

void CaptureBuffer::merge_staged() const {
  if (!stage_) return;
  const std::size_t staged = staged_.load(std::memory_order_acquire);
  if (staged == merged_) return;
  append_locked(std::string_view(stage_.get() + merged_, staged - merged_));
  merged_ = staged;
}

void CaptureBuffer::append_locked(std::string_view bytes) const {
  const std::size_t size = bytes_.size();
  if (bytes.size() > bytes_.capacity() - size) grow(size + bytes.size());
  if (huge_begin_ != nullptr) back_ahead(bytes_.data() + size + bytes.size());
  bytes_.append(bytes);
}

void CaptureBuffer::grow(std::size_t needed) const {
  const std::size_t capacity = next_capacity(bytes_.capacity(), needed, bytes_.max_size());
  stop_backing();
  huge_begin_ = nullptr;
  try {
    if (capacity < kReservation || kReservation == 0) {
      bytes_.reserve(capacity);
      return;
    }
    std::string grown;
    grown.reserve(capacity);
    // Transparent huge pages, asked for before the bytes so far are copied
    // in, over the whole 2 MiB blocks of the storage but its first 2 MiB
    // (less a page): a capture of tens of megabytes then takes a few dozen
    // page faults instead of thousands, and an output of a megabyte or two
    // kept for the report holds no more memory than its size. The block
    // the storage starts in could not have huge pages anyway: the allocator
    // wrote its header into it before any advice. Only advice: nothing
    // changes if it is declined.
    constexpr std::uintptr_t kPage = 4096;
    const auto begin = reinterpret_cast<std::uintptr_t>(grown.data());
    const std::uintptr_t first = (begin + kHugePage - kPage + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + grown.capacity()) & ~(kHugePage - 1);
    if (last > first &&
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE) == 0) {
      huge_begin_ = reinterpret_cast<char*>(first);
      huge_end_ = reinterpret_cast<char*>(last);
    }
    grown.append(bytes_);
    bytes_.swap(grown);
  } catch (const std::bad_alloc&) {
    // Too much address space asked for at once: let the string grow by
    // its own (smaller) steps, which throws if even that fails.
  }
}

// About half of what capturing tens of megabytes costs the writing thread is
// the kernel clearing fresh pages, a block at a time, when the bytes first
// reach each block. A thread of the buffer's own has the kernel back each
// block a little ahead of the bytes instead (which changes no byte of it),
// so that the clearing overlaps the writing. It is started only once the
// bytes have reached the huge pages (an output of a megabyte or two never
// has one), it is asked for the next block only, and a block it backed past
// the bytes is given back when they are taken. Should the writer overtake
// it, the kernel backs a block once all the same.
void CaptureBuffer::back_ahead(const char* end) const {
  if (end <= huge_begin_) return;
  char* const want = std::min(block_after(end + kBackAhead), huge_end_);
  if (want <= backing_asked_) return;
  backing_asked_ = want;
  if (!backing_) {
    try {
      auto backing = std::make_shared<Backing>();
      backing->next = block_after(end);
      backing->end = huge_end_;
      backing->wanted = want;
      std::thread([backing] { back_blocks(backing); }).detach();
      backing_ = std::move(backing);
    } catch (const std::exception&) {
      huge_begin_ = nullptr;  // no thread to be had: the page faults back the blocks
    }
    return;
  }
  std::lock_guard lock(backing_->mutex);
  backing_->wanted = want;
  backing_->changed.notify_one();
}

void CaptureBuffer::back_blocks(const std::shared_ptr<Backing>& shared) {
  // Started by a test's thread, this thread inherited its capture target,
  // which it drops: it prints nothing, and keeps no buffer alive.
  (void)set_capture_target(nullptr);
  set_current_thread_name("vorn capture");
  Backing& backing = *shared;
  std::unique_lock lock(backing.mutex);
  while (!backing.stop) {
    if (backing.next >= backing.wanted || backing.next >= backing.end) {
      backing.changed.wait(lock);
      continue;
    }
    char* const block = backing.next;
    backing.busy = true;
    lock.unlock();
    const bool backed = ::madvise(block, kHugePage, MADV_POPULATE_WRITE) == 0;
    lock.lock();
    backing.busy = false;
    // Declined (an older kernel): the page faults back the rest.
    backing.next = backed ? block + kHugePage : backing.end;
    if (backing.stop) backing.changed.notify_all();
  }
}

void CaptureBuffer::stop_backing() const {
  if (!backing_) return;
  {
    std::unique_lock lock(backing_->mutex);
    backing_->stop = true;
    backing_->changed.notify_all();
    backing_->changed.wait(lock, [this] { return !backing_->busy; });
    // The blocks backed past the bytes (and their terminating null) go back.
    char* const used = block_after(bytes_.data() + bytes_.size() + 1);
    if (backing_->next > used) {
      (void)::madvise(used, static_cast<std::size_t>(backing_->next - used), MADV_DONTNEED);
    }
  }
  backing_.reset();
  backing_asked_ = nullptr;
}

std::string CaptureBuffer::contents() const {
  std::lock_guard lock(mutex_);
  merge_staged();
  return bytes_;
}

std::string CaptureBuffer::take() {
  std::lock_guard lock(mutex_);
  return take_locked();
}

std::string CaptureBuffer::take_locked() {
  merge_staged();
  stop_backing();
  huge_begin_ = nullptr;
  std::string out = std::move(bytes_);
  bytes_.clear();  // a moved-from string is only valid, not necessarily empty
  return out;
}

std::string CaptureBuffer::take_final() {
  std::lock_guard lock(mutex_);
  std::string out = take_locked();
  closed_ = true;
  // The owner's next write takes the lock, and sees the buffer closed.
  shared_.store(true, std::memory_order_relaxed);
  return out;
}

bool CaptureBuffer::try_contents(std::string& out) const {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  merge_staged();
  out.assign(bytes_);
  return true;
}

namespace detail {

int write_fully(int fd, const char* data, std::size_t size) noexcept {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return -1;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Non-blocking, full (a test made the descriptor it shares with ours
      // non-blocking): wait as a blocking write would.
      pollfd writable{fd, POLLOUT, 0};
      if (::poll(&writable, 1, -1) >= 0 || errno == EINTR) continue;
      errno = EAGAIN;
    }
    return errno;
  }
  return 0;
}

int write_to_stderr(const char* data, std::size_t size) noexcept {
  const int fd = stderr_descriptor();
  const int err = write_fully(fd, data, size);
  if (err == EBADF && fd >= 0 && fd != STDERR_FILENO) return write_fully(STDERR_FILENO, data, size);
  return err;
}

}  // namespace detail


bool CaptureBuffer::try_write_to(int fd, bool& ends_with_newline) const noexcept {
  if (!mutex_.try_lock()) return false;
  // Only reads pointers and lengths: no allocation, no locale. The staged
  // bytes are written after the merged ones, without being merged: a
  // handler may have interrupted the owner in the middle of a write, whose
  // bytes are not published yet and are left out.
  (void)detail::write_fully(fd, bytes_.data(), bytes_.size());
  const std::size_t staged = stage_ ? staged_.load(std::memory_order_acquire) : 0;
  const std::size_t unmerged = staged - merged_;
  if (unmerged != 0) (void)detail::write_fully(fd, stage_.get() + merged_, unmerged);
  if (unmerged != 0) {
    ends_with_newline = stage_[staged - 1] == '\n';
  } else {
    ends_with_newline = bytes_.empty() || bytes_.back() == '\n';
  }
  mutex_.unlock();
  return true;
}

namespace {

// Writes all of `bytes` to `fd`, retrying after signals and partial writes.
Result<void> write_all(int fd, std::string_view bytes) {
  const int err = detail::write_fully(fd, bytes.data(), bytes.size());
  if (err == 0) return {};
  if (err < 0) return Error{"failed to write whole buffer", 0};
  return os_error(err);
}

// Never destroyed: threads still running while the process exits may print.
std::recursive_mutex& stderr_mutex() {
  static std::recursive_mutex* m = new std::recursive_mutex();
  return *m;
}

// See `stderr_descriptor`; descriptor 2 until the process entry takes the
// duplicate.
std::atomic<int> g_stderr_fd{STDERR_FILENO};

void write_stderr(std::string_view text) {
  std::lock_guard lock(stderr_mutex());
  (void)detail::write_to_stderr(text.data(), text.size());
}

// Set only in a forked child with one thread, so a plain flag does.
bool g_straight_to_descriptors = false;

}  // namespace

namespace detail {

void write_straight_to_descriptors() {
  g_straight_to_descriptors = true;
  t_staging = nullptr;
  // The buffer's other owners (copies of the parent's) keep it alive: this
  // only drops a count.
  t_capture_target.reset();
}

}  // namespace detail

namespace {

void write_straight(int fd, std::string_view text) { (void)write_all(fd, text); }

}  // namespace

const CaptureTarget& capture_target() { return t_capture_target; }

CaptureTarget set_capture_target(CaptureTarget target) {
  // Staging resumes, for an owner, at its next write (which takes the lock).
  t_staging = nullptr;
  t_capture_target.swap(target);
  return target;
}

void print_out(std::string_view text) {
  if (g_straight_to_descriptors) return write_straight(STDOUT_FILENO, text);
  if (CaptureBuffer* buffer = t_capture_target.get()) {
    buffer->append(text);
    return;
  }
  (void)Stdout::get().write(text);
}

void print_err(std::string_view text) {
  if (g_straight_to_descriptors) return write_straight(STDERR_FILENO, text);
  if (CaptureBuffer* buffer = t_capture_target.get()) {
    buffer->append(text);
    return;
  }
  write_stderr(text);
}

void print_err_report(std::string_view text) {
  if (g_straight_to_descriptors) return write_straight(STDERR_FILENO, text);
  if (CaptureBuffer* buffer = t_capture_target.get())
    if (buffer->append_kept(text)) return;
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

// A close-on-exec duplicate of the standard descriptor `fd`, numbered
// `lowest` or above. Without one there is nothing to write to: -1 makes
// every write fail with EBADF, as writing to `fd` would, and keeps a file a
// test opens later as `fd` out of reach.
int own_descriptor(int fd, int lowest) {
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, lowest);
  if (own >= 0) return own;
  return errno == EBADF ? -1 : fd;
}

}  // namespace

Stdout::Stdout() : fd_(own_descriptor(STDOUT_FILENO, 3)) {}

int stderr_descriptor() { return g_stderr_fd.load(std::memory_order_relaxed); }

void take_stderr_descriptor() {
  static const bool taken = [] {
    // Above the few low descriptors a program may be handed (a death test's
    // child finds its pipes at 3 to 5, and checks them).
    g_stderr_fd.store(own_descriptor(STDERR_FILENO, 10), std::memory_order_relaxed);
    return true;
  }();
  (void)taken;
}

Result<void> Stdout::write_fd(std::string_view bytes) { return write_all(fd_, bytes); }

namespace {

// The longest partial line kept for its end: a test that prints without
// line feeds (with capture off) has its bytes written out as they come
// instead of held, so that gigabytes on one line cost no memory.
constexpr std::size_t kMostPending = std::size_t{64} << 10;

}  // namespace

Result<void> Stdout::write(std::string_view text) {
  std::lock_guard lock(mutex_);
  const std::size_t last_newline = text.rfind('\n');
  std::size_t now = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  if (pending_.size() + (text.size() - now) > kMostPending) now = text.size();
  if (now == 0) {
    pending_.append(text);
    return {};
  }
  const std::string_view lines = text.substr(0, now);
  const std::string_view rest = text.substr(now);
  Result<void> result;
  if (pending_.empty()) {
    result = write_fd(lines);
  } else if (pending_.size() + lines.size() <= 2 * kMostPending) {
    // One write for the pending partial line and the lines that complete it.
    pending_.append(lines);
    result = write_fd(pending_);
    pending_.clear();
  } else {
    result = write_fd(pending_);
    pending_.clear();
    if (result) result = write_fd(lines);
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
    if (is_stdout_ && !t_capture_target && !g_straight_to_descriptors) (void)Stdout::get().flush();
    return 0;
  }

 private:
  void emit(std::string_view text) {
    if (g_straight_to_descriptors) {
      write_straight(is_stdout_ ? STDOUT_FILENO : STDERR_FILENO, text);
    } else if (CaptureBuffer* buffer = t_capture_target.get()) {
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
