/*
 * Provides an opaque integer and a CPU-bound loop: empty asm statements hide values from the
 * optimiser, and a volatile store keeps the result used.
 */
#include "bench_support.hpp"

#include <cstdlib>

namespace {

std::uint64_t spin_iterations() {
  const char* text = std::getenv("BENCH_SPIN_ITERS");
  return text == nullptr ? 0 : std::strtoull(text, nullptr, 10);
}

volatile std::uint64_t g_sink;

}  // namespace

int bench_identity(int value) {
  asm volatile("" : "+r"(value));
  return value;
}

void bench_spin_n(std::uint64_t iterations) {
  std::uint64_t x = 0x9e3779b97f4a7c15ull;
  for (std::uint64_t i = 0; i < iterations; ++i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    asm volatile("" : "+r"(x));
  }
  g_sink = x;
}

void bench_spin() {
  // Initialised once, even with concurrent first calls; later environment changes have no effect.
  static const std::uint64_t iterations = spin_iterations();
  bench_spin_n(iterations);
}
