#!/usr/bin/env python3
"""W2 in GoogleTest style: one GoogleTest source of 300 TESTs that each spin
5 ms of CPU time, built unchanged against GoogleTest (gtest_main) and against
vorn's GoogleTest compatibility library (vorn::gtest_main), both run with
their default options; prints the median wall times and checks the target
(vorn at least 5 times faster on the machine's CPUs).

    bench/gtest_compat.py                 # 5 runs each, every CPU available
    bench/gtest_compat.py --reps 9 --cpus 0-14

Needs g++, cmake and libgtest-dev. Builds into bench/out/gtest-compat/.
Kept apart from bench.py, which measures the native API.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

from gtest_builds import build_both, clean_env

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "out", "gtest-compat")
TESTS = 300
SPIN_MS = 5
TARGET = 5.0

SOURCE = r"""// W2 in GoogleTest style: %(tests)d tests spinning %(ms)d ms of CPU each.
#include <gtest/gtest.h>

#include <ctime>

namespace {

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Spins for `ms` of this thread's CPU time; returns a value that depends on
// every step, so that nothing is optimised away. The clock (a system call)
// is read every few tens of microseconds only, so that the time is spent in
// the test's own code.
unsigned spin(double ms) {
  const double end = thread_cpu_ms() + ms;
  unsigned x = 1;
  while (thread_cpu_ms() < end)
    for (int i = 0; i < 50000; ++i) x = x * 1664525u + 1013904223u;
  return x;
}

}  // namespace

#define W2_TEST(n) \
  TEST(Spin, T##n) { EXPECT_NE(spin(%(ms)d), 0u); }
%(tests_body)s
"""


def build(args):
    body = "\n".join("W2_TEST(%d)" % i for i in range(TESTS))
    exes = build_both(SOURCE % {"tests": TESTS, "ms": SPIN_MS, "tests_body": body}, OUT, "w2",
                      args.jobs)
    return {"gtest": exes["upstream"], "vorn": exes["vorn"]}


def run_once(exe, cpus):
    cmd = ([ "taskset", "-c", cpus] if cpus else []) + [exe]
    env = clean_env()
    start = time.perf_counter()
    p = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - start
    if p.returncode != 0:
        sys.exit("%s failed:\n%s%s" % (exe, p.stdout[-2000:], p.stderr[-2000:]))
    return wall, p.stdout


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--cpus", default="", help="taskset CPU list for both programs")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    args = ap.parse_args()
    exes = build(args)
    load = os.getloadavg()[0]
    walls = {"gtest": [], "vorn": []}
    for _ in range(args.reps):  # round-robin, so that noise hits both alike
        for name, exe in exes.items():
            wall, out = run_once(exe, args.cpus)
            expected = "%d passed" % TESTS if name == "vorn" else "[  PASSED  ] %d tests" % TESTS
            if expected not in out:
                sys.exit("%s did not pass every test:\n%s" % (name, out[-2000:]))
            walls[name].append(wall)
    cpus = len(os.sched_getaffinity(0)) if not args.cpus else args.cpus
    gtest = statistics.median(walls["gtest"])
    vorn = statistics.median(walls["vorn"])
    print("W2 in GoogleTest style: %d tests x %d ms CPU, CPUs: %s, %d runs each (median wall), "
          "load average before: %.1f" % (TESTS, SPIN_MS, cpus, args.reps, load))
    print("  GoogleTest 1.12 (gtest_main)       %8.3f s" % gtest)
    print("  vorn::gtest_main, the same source  %8.3f s" % vorn)
    ratio = gtest / vorn
    print("  ratio %.1fx, target >= %.0fx: %s" % (ratio, TARGET, "met" if ratio >= TARGET else "MISSED"))


if __name__ == "__main__":
    main()
