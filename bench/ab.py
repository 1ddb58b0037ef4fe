#!/usr/bin/env python3
"""Paired runs of two or more builds of one workload.

    bench/ab.py N PROGRAM [PROGRAM...] [-- ARGS...]

Runs each PROGRAM (with the same ARGS) N times, one after the other in
turns whose order rotates, so that a noisy moment of the machine falls on
every program alike, and prints for each its median wall and CPU time
(user + system, its threads included) and the median over the turns of its
ratio to the first PROGRAM in the same turn. A change is judged by those
ratios, not by two medians taken at different moments. The share of the
machine the hypervisor took meanwhile ("steal") is printed too: above a few
per cent, runs of multi-threaded programs slow by more than that.

Standard output and error of the programs go to /dev/null; a program that
fails stops the comparison. Environment variables (BENCH_SPIN_ITERS for W2)
pass through.
"""
import os
import statistics
import sys
import time


def run(program, args):
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 1)
        os.dup2(null, 2)
        try:
            os.execv(program, [program] + args)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f'ab: {program} exited with {code}')
    return wall, usage.ru_utime + usage.ru_stime


def steal_ticks():
    with open('/proc/stat') as stat:
        fields = stat.readline().split()
    return int(fields[8]) if len(fields) > 8 else 0


def main():
    argv = sys.argv[1:]
    if len(argv) < 2 or not argv[0].isdigit():
        sys.exit(__doc__)
    turns = int(argv[0])
    rest = argv[1:]
    args = []
    if '--' in rest:
        split = rest.index('--')
        rest, args = rest[:split], rest[split + 1:]
    programs = rest
    times = {p: [] for p in programs}
    ticks, began = steal_ticks(), time.time()
    for turn in range(turns):
        shift = turn % len(programs)
        for program in programs[shift:] + programs[:shift]:
            times[program].append(run(program, args))
    elapsed = time.time() - began
    steal = (steal_ticks() - ticks) / os.sysconf('SC_CLK_TCK') / elapsed / (os.cpu_count() or 1)
    first = times[programs[0]]
    for program in programs:
        mine = times[program]
        wall = statistics.median(t[0] for t in mine)
        cpu = statistics.median(t[1] for t in mine)
        wall_ratio = statistics.median(b[0] / a[0] for a, b in zip(first, mine))
        cpu_ratio = statistics.median(b[1] / a[1] for a, b in zip(first, mine))
        print(f'{program:24s} wall {1000 * wall:8.1f} ms  cpu {1000 * cpu:8.0f} ms  '
              f'against the first: wall {wall_ratio:.3f}  cpu {cpu_ratio:.3f}')
    print(f'{turns} turns; steal {100 * steal:.1f} % of the processors; '
          f'load average {os.getloadavg()[0]:.1f}')


if __name__ == '__main__':
    main()
