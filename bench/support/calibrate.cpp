// Finds the number of bench_spin iterations that take about the requested
// CPU time on this machine. Prints the iteration count.
//
//   calibrate [target_ms]
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_support.hpp"

namespace {

double thread_cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  const double target = (argc > 1 ? std::atof(argv[1]) : 5.0) * 1e-3;
  const std::uint64_t probe = 1'000'000;
  bench_spin_n(probe);  // warm up
  std::vector<double> rates;
  for (int i = 0; i < 15; ++i) {
    double t0 = thread_cpu_seconds();
    bench_spin_n(probe);
    double t1 = thread_cpu_seconds();
    rates.push_back(double(probe) / (t1 - t0));
  }
  std::sort(rates.begin(), rates.end());
  const double rate = rates[rates.size() / 2];
  std::printf("%llu\n", static_cast<unsigned long long>(rate * target));
  return 0;
}
