// The benchmark handle.
//
// A benchmark body receives a `Bencher` and asks it to measure a closure:
//
//   VORN_BENCH(parse_small) {
//     bencher.bytes(input.size());
//     bencher.iter([&] { return parse(input); });
//   }
//
// When benchmarks are measured (`--bench`) the closure runs many times and the
// runner collects samples of nanoseconds per iteration; otherwise it runs
// exactly once, as a test.
#pragma once

#include <cstdint>

#include "vorn/rt/traits.hpp"

namespace vorn {

// The result of measuring a benchmark, in nanoseconds per iteration.
struct BenchmarkSamples {
  double median_ns = 0;
  double min_ns = 0;
  double max_ns = 0;
  double sum_ns = 0;
  // Declared bytes per iteration * 1000 / max(1, trunc(median_ns)); 0 when no
  // byte count was declared.
  std::uint64_t mb_per_s = 0;
};

class Bencher {
 public:

  explicit Bencher(bool measuring) : measuring_(measuring) {}

  // Measures `f` (or calls it once when not measuring). The result of `f`, if
  // any, is kept alive so that the compiler cannot drop the work.
  template <class F>
  void iter(F&& f) {
    if (!measuring_) {
      run_once(f);
      return;
    }
    measure(
        [](void* ctx, std::uint64_t n) {
          auto& fn = *static_cast<rt::traits::remove_reference_t<F>*>(ctx);
          for (std::uint64_t i = 0; i < n; ++i) run_once(fn);
        },
        static_cast<void*>(&f));
  }

  // Declares how many bytes one iteration processes (for MB/s).
  void bytes(std::uint64_t n) { bytes_ = n; }

  bool measuring() const { return measuring_; }
  std::uint64_t bytes_per_iteration() const { return bytes_; }
  // Whether `iter` has measured; then `samples()` is the measurement, with
  // the rate of the bytes declared by now.
  bool measured() const { return measured_; }
  BenchmarkSamples samples() const;

 private:
  using Thunk = void (*)(void* ctx, std::uint64_t iterations);

  template <class F>
  static void run_once(F& f) {
    if constexpr (rt::traits::is_void_v<decltype(f())>) {
      f();
    } else {
      auto r = f();
      asm volatile("" : : "g"(&r) : "memory");
    }
  }

  // Runs the sampling procedure over `thunk` and fills `samples_`.
  void measure(Thunk thunk, void* ctx);

  bool measuring_;
  std::uint64_t bytes_ = 0;
  bool measured_ = false;
  BenchmarkSamples samples_{};  // without the rate
};

}  // namespace vorn
