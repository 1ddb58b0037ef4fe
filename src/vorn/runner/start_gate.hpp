// Which test a parallel run starts next, when some tests must not overlap
// others (`vorn::serial`).
//
// Tests are taken in their start order (the selected list, or its shuffle),
// with two exceptions that keep tests marked serial apart:
//   - a test marked `Alone` starts only once every test before it in the
//     order has finished, and no test after it starts before it has
//     finished: it is a barrier, so that where it runs follows from the
//     order alone;
//   - a test of a group whose other test is in flight is set aside, and the
//     tests after it go on starting: a slot never waits for a group. Set
//     aside, it comes first among the tests that may start once its group
//     is free (ahead of every test after it in the order), and the tests of
//     one group start in their order.
// Without a test marked serial the order is taken as it is, at the cost of
// one test of a flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "vorn/runner/registration.hpp"

namespace vorn::runner {

class StartGate {
 public:
  // `serial[i]`: what the i-th test of the start order must not overlap.
  // (Give tests that run nothing, such as ignored ones, as parallel.)
  explicit StartGate(std::span<const Serial> serial);
  // `count` tests, none of them marked serial.
  explicit StartGate(std::size_t count) : count_(count) {}

  // The test to start now, by its position in the order, taken as in
  // flight; none when every test has been taken, or when the ones left must
  // wait for a test in flight to finish.
  std::optional<std::size_t> take() {
    if (plain_) {
      if (next_ == count_) return std::nullopt;
      return next_++;
    }
    return take_gated();
  }

  // The test at `position`, taken before, is no longer in flight (it has
  // finished, or has been given up at its time limit).
  void release(std::size_t position) {
    if (!plain_) release_gated(position);
  }

  // Every test has been taken.
  bool all_taken() const { return next_ == count_ && set_aside_ == 0; }

 private:
  static constexpr std::int32_t kParallel = -1;
  static constexpr std::int32_t kAlone = -2;

  std::optional<std::size_t> take_gated();
  void release_gated(std::size_t position);

  std::size_t count_;
  std::size_t next_ = 0;
  bool plain_ = true;
  // Below: only with a test marked serial.
  std::vector<std::int32_t> lock_;  // by position: kParallel, kAlone or a group
  std::vector<unsigned char> busy_;               // by group: a test of it in flight
  std::vector<std::deque<std::size_t>> waiting_;  // by group: set aside, in order
  std::set<std::size_t> ready_;  // first set-aside test of each group not busy
  std::size_t set_aside_ = 0;
  std::size_t in_flight_ = 0;
  bool alone_in_flight_ = false;
};

}  // namespace vorn::runner
