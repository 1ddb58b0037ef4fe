// A short scheduler slice for the runner's own threads, so that they get a
// processor soon after they wake while every processor runs a test.
#pragma once

#include <cstdint>

namespace vorn::rt {

// While alive, the calling thread runs with a slice of 100 us in the fair
// scheduler (kernels from 6.12 on take one per thread; older ones ignore
// it). A test's thread that ends wakes the run loop, which wakes a thread
// maker, which makes the next test's thread; with the usual slice (about
// 3 ms on 16 processors) each of these wakers may wait for a busy test to
// use up its slice first. The slice changes when a thread runs, not how much
// processor time it gets.
//
// The threads the calling thread makes meanwhile start as they would have
// without it: the kernel is asked to reset their scheduling when they are
// made, which for a thread under the normal policy with a nice value of zero
// or more changes nothing but the slice. A thread under another policy, with
// a negative nice value, or already asking for that reset is left alone.
// The destructor puts back the slice the thread had (a thread that had the
// kernel's default slice gets that length back, as its own), keeping the
// nice value it has by then; a thread moved to another policy meanwhile is
// left as it is.
class ShortSlice {
 public:
  ShortSlice();
  ~ShortSlice();
  ShortSlice(const ShortSlice&) = delete;
  ShortSlice& operator=(const ShortSlice&) = delete;

  // Whether the calling thread got the short slice.
  bool taken() const { return taken_; }

 private:
  bool taken_ = false;
  std::uint64_t runtime_ = 0;
};

}  // namespace vorn::rt
