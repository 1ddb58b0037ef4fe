// Helpers shared by every framework's generated workload, so that all of them
// run exactly the same test bodies. Defined in bench_support.cpp, compiled
// once and linked into every workload executable.
#pragma once

#include <cstdint>

// Returns its argument; out of line so that no framework's assertion can be
// folded away at compile time.
int bench_identity(int value);

// Spins on the CPU for the calibrated number of iterations: the value of the
// environment variable BENCH_SPIN_ITERS, read once per process (0 when
// unset). The driver calibrates it to about 5 ms once per run and passes the
// same value to every framework.
void bench_spin();

// Spins for exactly `iterations` (used by the calibration program).
void bench_spin_n(std::uint64_t iterations);
