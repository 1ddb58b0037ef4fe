// Sampling a benchmark.
//
// The procedure:
//  1. Calibrate: run the closure n times for n = 1, then growing (at most
//     tenfold per step, aiming at 3 ms) until a batch of n takes at least
//     1 ms; a batch that overshot past 6 ms is scaled back to about 3 ms. A
//     sample thus takes 1-6 ms: long enough for timer resolution and loop
//     overhead not to matter, short enough for 50 of them to stay cheap.
//     One run of a batch can be slow for reasons of its own (the body's
//     first call setting something up or touching its memory for the first
//     time, a preemption), and a batch taken as calibrated on such a run
//     stays far too small: every sample is then a handful of iterations
//     timed with two clock reads. So a batch that reaches 1 ms is run once
//     more, while the budget lasts, and the faster run decides.
//  2. Sample: time up to 50 batches of n iterations, each giving one sample of
//     nanoseconds per iteration. Sampling stops early once the measurement
//     has used its budget of 3 seconds (at least one sample is always taken),
//     so a slow body costs a few seconds, not minutes.
//  3. Outliers: samples outside Tukey's fences (more than 1.5 interquartile
//     ranges below the first or above the third quartile) are winsorized,
//     i.e. clamped to the fence, so that a preempted sample cannot move the
//     minimum, maximum or sum while the sample count stays the same.
//  4. Summary: median, minimum, maximum and sum of the winsorized samples.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "vorn/runner/bencher.hpp"
#include "vorn/rt/check_record.hpp"

namespace vorn {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kSamples = 50;
constexpr auto kCalibrated = std::chrono::milliseconds(1);
constexpr auto kSampleTarget = std::chrono::milliseconds(3);
constexpr auto kBudget = std::chrono::seconds(3);
constexpr std::uint64_t kMaxBatch = std::uint64_t{1} << 40;

double elapsed_ns(Clock::time_point start, Clock::time_point end) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
}

// Declared bytes per iteration as megabytes per second, saturating.
std::uint64_t megabytes_per_second(std::uint64_t bytes, double median_ns) {
  if (bytes == 0) return 0;
  std::uint64_t divisor = 1;
  if (median_ns >= 1) {
    divisor = median_ns >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(median_ns);
  }
  // __extension__: a project that builds this with -Wpedantic (through
  // add_subdirectory, say) would otherwise be told that ISO C++ has no
  // 128-bit integers.
  __extension__ typedef unsigned __int128 Wide;
  const Wide rate = static_cast<Wide>(bytes) * 1000 / divisor;
  return rate > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(rate);
}

// The p-quantile of sorted values, interpolating between neighbours.
double quantile(const std::vector<double>& sorted, double p) {
  const double position = p * static_cast<double>(sorted.size() - 1);
  const std::size_t below = static_cast<std::size_t>(std::floor(position));
  const std::size_t above = std::min(below + 1, sorted.size() - 1);
  const double fraction = position - static_cast<double>(below);
  return sorted[below] + (sorted[above] - sorted[below]) * fraction;
}

}  // namespace

void Bencher::measure(Thunk thunk, void* ctx) {
  // A benchmark whose check has failed has failed: there is nothing left to
  // measure, and while it measures a failing check ends it (as an assertion
  // does) on this thread, and after the batch on any other.
  const rt::CheckRecordPtr record = rt::check_record();
  const auto failed = [&] { return record && record->failures() != 0; };
  if (failed()) return;
  struct Raising {
    const rt::CheckRecordPtr& record;
    bool was;
    explicit Raising(const rt::CheckRecordPtr& r) : record(r), was(r && r->raising()) {
      if (record) record->set_raising(true);
    }
    ~Raising() {
      if (record) record->set_raising(was);
    }
  } raising(record);

  const Clock::time_point begin = Clock::now();
  const Clock::time_point deadline = begin + kBudget;

  const auto time_batch = [&](std::uint64_t n) {
    const Clock::time_point start = Clock::now();
    thunk(ctx, n);
    return elapsed_ns(start, Clock::now());
  };
  const double calibrated_ns = static_cast<double>(std::chrono::nanoseconds(kCalibrated).count());
  const double target_ns = static_cast<double>(std::chrono::nanoseconds(kSampleTarget).count());

  // 1. Calibration. `runs` holds the times of the last batch's runs.
  std::uint64_t batch = 1;
  double batch_ns = 0;
  std::vector<double> runs;
  for (;;) {
    runs.assign(1, time_batch(batch));
    if (failed()) return;
    if (runs[0] >= calibrated_ns && batch < kMaxBatch && Clock::now() < deadline) {
      runs.push_back(time_batch(batch));
      if (failed()) return;
    }
    batch_ns = *std::min_element(runs.begin(), runs.end());
    if (batch_ns >= calibrated_ns || batch >= kMaxBatch || Clock::now() >= deadline) break;
    double growth = batch_ns > 0 ? target_ns / batch_ns : 10.0;
    growth = std::clamp(growth, 2.0, 10.0);
    batch = std::min<std::uint64_t>(
        kMaxBatch, static_cast<std::uint64_t>(std::ceil(static_cast<double>(batch) * growth)));
  }
  // A batch that overshot (a jump by up to tenfold) is brought back near the
  // target.
  if (batch > 1 && batch_ns > 2 * target_ns) {
    batch = std::max<std::uint64_t>(
        1, static_cast<std::uint64_t>(static_cast<double>(batch) * target_ns / batch_ns));
  }

  // 2. Samples.
  std::vector<double> samples;
  samples.reserve(kSamples);
  // A body slow enough to take more than a sample's target each time has had
  // its calibration runs as samples in their own right.
  if (batch == 1 && batch_ns >= target_ns) samples = runs;
  while (samples.size() < kSamples && (samples.empty() || Clock::now() < deadline)) {
    samples.push_back(time_batch(batch) / static_cast<double>(batch));
    if (failed()) return;
  }

  // 3. Outliers.
  std::vector<double> sorted = samples;
  std::sort(sorted.begin(), sorted.end());
  const double q1 = quantile(sorted, 0.25);
  const double q3 = quantile(sorted, 0.75);
  const double iqr = q3 - q1;
  const double low = q1 - 1.5 * iqr;
  const double high = q3 + 1.5 * iqr;
  for (double& s : sorted) s = std::clamp(s, low, high);

  // 4. Summary.
  BenchmarkSamples summary;
  summary.median_ns = quantile(sorted, 0.5);
  summary.min_ns = sorted.front();
  summary.max_ns = sorted.back();
  summary.sum_ns = 0;
  for (double s : sorted) summary.sum_ns += s;
  samples_ = summary;
  measured_ = true;
}

BenchmarkSamples Bencher::samples() const {
  BenchmarkSamples samples = samples_;
  // Computed here rather than when measuring: a body may declare its bytes
  // after `iter`.
  samples.mb_per_s = megabytes_per_second(bytes_, samples.median_ns);
  return samples;
}

}  // namespace vorn
