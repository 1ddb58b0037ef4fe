// The printing facility and per-thread output capture.
//
// Every thread has an optional capture target, a `CaptureBuffer` shared by
// the threads of one test. While a thread has one, everything it writes
// through `print_out`/`print_err`, through `std::cout`, `std::cerr` and
// `std::clog`, and every failure report, goes into that buffer in the order
// written. Otherwise the text goes to the real streams: standard output
// through the process-wide `Stdout`, standard error unbuffered.
//
// Output written by other means (`printf`, `write(2)`) bypasses the buffer.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "vorn/rt/result.hpp"

namespace vorn::rt {

// A byte buffer shared under a lock. Writes from many threads never
// interleave inside one `append`, and a write that happens after another
// (on the same thread, or after a join, a lock or any other synchronisation)
// comes after it in the bytes.
//
// The first thread that writes into a buffer it holds as its capture target
// owns a small staging area in it: as long as no other thread has written,
// its writes are copied there without taking the lock, and the area is moved
// into the bytes under the lock when it fills, before another thread's
// write, and whenever the bytes are read. Once a second thread has written,
// every write takes the lock.
//
// So staging loses nothing a reader would otherwise have had: every reader
// (the test's result, the output so far of a test past its time, a fatal
// signal's report, a failure that cannot unwind) takes the staged bytes too,
// and a thread left behind after its time keeps them readable. The one
// exception is a write that a fatal signal interrupts on the owner: it is
// not complete, and the report leaves it out. When the process ends in the
// middle of a test (`exit`, `_exit`), no capture is shown at all, staged or
// not; the run's end only names the tests that were running.
class CaptureBuffer {
 public:
  CaptureBuffer() = default;
  CaptureBuffer(const CaptureBuffer&) = delete;
  CaptureBuffer& operator=(const CaptureBuffer&) = delete;
  ~CaptureBuffer();

  void append(std::string_view bytes);
  // The same, telling whether the bytes were kept: false once the buffer is
  // closed (see `take_final`).
  bool append_kept(std::string_view bytes);
  // A copy of the bytes so far.
  std::string contents() const;
  // Moves the bytes out, leaving the buffer empty; later appends go into the
  // emptied buffer (and are lost unless someone takes them again).
  std::string take();
  // The same, for the last reader: the buffer is closed, and every later
  // append is dropped. A thread a test left running (detached, or past the
  // test's time limit) may go on printing for the rest of the run; nobody
  // reads that any more, and kept it would grow the process without bound.
  std::string take_final();
  // Non-blocking variant of `contents` for a thread about to abort: empty
  // when another thread holds the lock.
  bool try_contents(std::string& out) const;
  // For a fatal-signal handler: writes the bytes so far to `fd` with
  // async-signal-safe calls only, provided the lock is free (it is tried,
  // never waited for). `ends_with_newline` tells whether the last byte
  // written was a line feed (true when there were none).
  bool try_write_to(int fd, bool& ends_with_newline) const noexcept;

 private:
  bool append_slow(std::string_view bytes);
  // With the lock held: `take`.
  std::string take_locked();
  // With the lock held: the staged bytes not yet moved join the bytes.
  void merge_staged() const;
  void append_locked(std::string_view bytes) const;
  // With the lock held: room for `needed` bytes in all.
  void grow(std::size_t needed) const;
  // With the lock held, before the bytes grow to `end`: asks the backing
  // thread for the block of huge pages after the one `end` is in, starting
  // the thread when the bytes first reach the huge pages.
  void back_ahead(const char* end) const;
  // With the lock held (or in the destructor): the backing thread stops and
  // is out of the storage when this returns; blocks it backed past the
  // bytes go back to the system.
  void stop_backing() const;

  // What the buffer shares with its backing thread, and that thread's body.
  struct Backing;
  static void back_blocks(const std::shared_ptr<Backing>& backing);

  mutable std::mutex mutex_;
  // Grows geometrically (see `append_locked`) and is handed over whole by
  // `take`: tens of megabytes are never copied at the end of a test, and the
  // peak stays near the captured size.
  mutable std::string bytes_;
  // Under the lock: the whole blocks of the storage advised for huge pages
  // (null when there are none, or no more are to be backed ahead), the
  // backing thread's share, and the end of the blocks asked of it so far.
  mutable char* huge_begin_ = nullptr;
  mutable char* huge_end_ = nullptr;
  mutable std::shared_ptr<Backing> backing_;
  mutable char* backing_asked_ = nullptr;

  // The staging area, made at the owner's first write. Only the owner
  // writes into it and moves `staged_` (release: the bytes below it are
  // complete); readers, under the lock, take [merged_, staged_).
  std::unique_ptr<char[]> stage_;
  std::atomic<std::size_t> staged_{0};
  mutable std::size_t merged_ = 0;       // under the lock
  const void* owner_ = nullptr;          // under the lock: the owning thread
  std::atomic<bool> shared_{false};      // another thread has written: no more staging
  bool closed_ = false;                  // under the lock: `take_final` was called
};

using CaptureTarget = std::shared_ptr<CaptureBuffer>;

// The current thread's capture target (null when none).
const CaptureTarget& capture_target();
// Replaces the current thread's capture target; returns the previous one.
CaptureTarget set_capture_target(CaptureTarget target);

// Write through the capture target when there is one, else to the real
// stream. Errors of the real streams are ignored here, as in any print.
void print_out(std::string_view text);
void print_err(std::string_view text);
// As `print_err`, for a failure report, which is never dropped: when the
// capture target is closed (its test has ended, and a thread it left running
// reports), the report goes to the real standard error.
void print_err_report(std::string_view text);

// The process-wide standard output: one stream with its own re-entrant lock,
// buffered by lines (text reaches the OS when a write completes a line, or at
// a flush; a partial line longer than 64 KiB goes out at once). Report
// writers use it directly and see its errors.
//
// It writes through a close-on-exec duplicate of file descriptor 1 taken when
// it is first used (the process entry does so before any test runs), so that
// a test that closes or replaces descriptor 1 cannot send the reports
// anywhere else.
class Stdout {
 public:
  static Stdout& get();

  // Writes `text`; everything up to its last line feed reaches the OS, and
  // everything when the partial line after it would exceed 64 KiB.
  Result<void> write(std::string_view text);
  // Writes `text` to the OS in one piece (after anything buffered), whether or
  // not it ends a line.
  Result<void> write_whole(std::string_view text);
  Result<void> flush();

  // The lock, for a caller that needs several writes kept together.
  void lock();
  void unlock();
  // Takes the lock and never gives it back (a thread about to abort).
  void lock_forever();

 private:
  Stdout();
  Result<void> write_fd(std::string_view bytes);

  int fd_;
  std::recursive_mutex mutex_;
  std::string pending_;  // bytes after the last line feed written
};

// The descriptor of standard error for what the process writes there through
// this facility (and the crash handler): a close-on-exec duplicate of
// descriptor 2 taken by `take_stderr_descriptor`, for the same reason as
// `Stdout`'s, so that the run's failure reports and error lines never land
// in a file a test put in descriptor 2's place; descriptor 2 itself until
// then. Async-signal-safe.
int stderr_descriptor();
// Takes the duplicate (the process entry does so before any test runs);
// later calls do nothing.
void take_stderr_descriptor();

// The standard-error lock (re-entrant): `print_err` without capture takes it.
void lock_stderr();
void unlock_stderr();
void lock_stderr_forever();

// Points `std::cout`, `std::cerr` and `std::clog` at capture-aware buffers.
// Called once by the process entry.
void install_stream_redirect();

namespace detail {

// Writes all of [data, data + size) to `fd` with write(2) and poll(2) only
// (async-signal-safe), retrying after signals and partial writes, and
// waiting for room when the descriptor turned out non-blocking: 0 when all
// was written, -1 when a write wrote nothing, else the errno.
int write_fully(int fd, const char* data, std::size_t size) noexcept;

// The same to `stderr_descriptor()`; should a test have closed that (closing
// every descriptor it did not open, say), to descriptor 2 itself, so that
// the run's last lines are not lost as well.
int write_to_stderr(const char* data, std::size_t size) noexcept;

// For a forked child that has this thread only: from now on this process's
// output (captured or not, through the standard streams or `print_out` and
// `print_err`) goes straight to descriptors 1 and 2, taking no lock, since a
// lock another thread held at the fork is never given back.
void write_straight_to_descriptors();

}  // namespace detail

}  // namespace vorn::rt
