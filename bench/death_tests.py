#!/usr/bin/env python3
"""Death tests in GoogleTest style: one source of 100 TESTs, each with one
EXPECT_DEATH whose statement writes a line to standard error and aborts,
built unchanged against GoogleTest (gtest_main) and against vorn's GoogleTest
compatibility library (vorn::gtest_main). Each is run with
--gtest_death_test_style=fast (a forked child) and =threadsafe (the program
started afresh for each death test); prints the median wall times and each
vorn figure's ratio to GoogleTest's in the same style.

    bench/death_tests.py                  # 5 runs each, every CPU available
    bench/death_tests.py --reps 9 --cpus 0,1

Needs g++, cmake and libgtest-dev. Builds into bench/out/death-tests/.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

from gtest_builds import build_both, clean_env

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "out", "death-tests")
TESTS = 100

SOURCE = r"""// %(tests)d death tests, each writing a line to standard error and aborting.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#define DEATH_TEST(n)                   \
  TEST(Dies, T##n) {                    \
    EXPECT_DEATH(                       \
        {                               \
          std::fprintf(stderr, "dies %%d\n", n); \
          std::abort();                 \
        },                              \
        "^dies [0-9]+");                \
  }
%(tests_body)s
"""


def build(args):
    body = "\n".join("DEATH_TEST(%d)" % i for i in range(TESTS))
    exes = build_both(SOURCE % {"tests": TESTS, "tests_body": body}, OUT, "death", args.jobs)
    return {"GoogleTest": exes["upstream"], "vorn": exes["vorn"]}


def run_once(name, exe, style, cpus):
    cmd = (["taskset", "-c", cpus] if cpus else []) + [exe, "--gtest_death_test_style=" + style]
    env = clean_env()
    start = time.perf_counter()
    p = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - start
    expected = "%d passed" % TESTS if name == "vorn" else "[  PASSED  ] %d tests" % TESTS
    if p.returncode != 0 or expected not in p.stdout:
        sys.exit("%s (%s) did not pass every test:\n%s%s" % (name, style, p.stdout[-2000:],
                                                            p.stderr[-2000:]))
    return wall


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--cpus", default="", help="taskset CPU list for every program")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    args = ap.parse_args()
    exes = build(args)
    load = os.getloadavg()[0]
    cases = [(name, style) for style in ("fast", "threadsafe") for name in exes]
    walls = {case: [] for case in cases}
    for _ in range(args.reps):  # round-robin, so that noise hits every case alike
        for name, style in cases:
            walls[(name, style)].append(run_once(name, exes[name], style, args.cpus))
    cpus = len(os.sched_getaffinity(0)) if not args.cpus else args.cpus
    print("Death tests in GoogleTest style: %d tests of one death test each, CPUs: %s, "
          "%d runs each (median wall), load average before: %.1f" % (TESTS, cpus, args.reps, load))
    for style in ("fast", "threadsafe"):
        upstream = statistics.median(walls[("GoogleTest", style)])
        ours = statistics.median(walls[("vorn", style)])
        print("  %-10s  GoogleTest %7.3f s   vorn %7.3f s   vorn / GoogleTest %.2f" %
              (style, upstream, ours, ours / upstream))


if __name__ == "__main__":
    main()
