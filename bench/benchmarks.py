#!/usr/bin/env python3
"""The runner's benchmarks (VORN_BENCH under --bench) side by side with
Google Benchmark and Catch2's BENCHMARK, on closures of known cost.

    bench/benchmarks.py               every closure, 3 rounds
    bench/benchmarks.py --rounds 5    more rounds (the table shows medians)
    bench/benchmarks.py --quick       without the 1 s closure (Catch2 takes
                                      100 samples of it: almost two minutes)

Each tool measures the same closures, each closure in a process of its own
(so that its run's wall and CPU time are its own), in rotating turns. The
table gives each tool's per-iteration figure (ours: the median and the
spread, largest minus smallest sample; Google Benchmark: its one figure of
real time; Catch2: the mean and the standard deviation), the ratios of ours
to theirs, the MB/s of the memcpy, and what each run took. See
bench/README.md ("Benchmarks") for what to expect.

Needs g++, cmake and the Debian packages libbenchmark-dev and catch2 (2.x);
`--install-deps` installs them with apt-get. doctest has no benchmarks.
Everything built goes to bench/out/benchmarks/.
"""
import argparse
import json
import os
import re
import resource
import statistics
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
sys.path.insert(0, BENCH)
import bench  # noqa: E402  (the runner's build, as bench.py makes it)

CXX = os.environ.get("CXX", "g++")
FLAGS = ["-std=c++20", "-O2"]

# name: (what it costs, body). A body is one iteration's statement(s) and
# an expression whose value is kept (or None: nothing is kept); `SEED`,
# `SRC`, `DST` live in another translation unit, so nothing folds away.
CLOSURES = [
    ("empty", "nothing: the loop alone, or nothing at all", "", None),
    ("kept_constant", "one value kept per iteration", "", "1"),
    ("chain_10", "10 dependent 64-bit multiplies", "", "chain(SEED, 10)"),
    ("chain_100", "100 dependent multiplies", "", "chain(SEED, 100)"),
    ("chain_1000", "1000 dependent multiplies", "", "chain(SEED, 1000)"),
    ("memcpy_1k", "memcpy of 1 KiB (1024 bytes declared)", "std::memcpy(DST, SRC, 1024);", None),
    ("slow_first_call", "chain_10, but the first call sleeps 5 ms",
     "if (FIRST) { FIRST = false; std::this_thread::sleep_for(std::chrono::milliseconds(5)); }",
     "chain(SEED, 10)"),
    ("sleep_1ms", "sleep_for(1 ms)", "std::this_thread::sleep_for(std::chrono::milliseconds(1));", None),
    ("sleep_1s", "sleep_for(1 s)", "std::this_thread::sleep_for(std::chrono::seconds(1));", None),
]
BYTES = {"memcpy_1k": 1024}

COMMON = r"""#pragma once
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
// Each multiply waits for the one before (and the barrier keeps the
// compiler from reassociating the chain).
inline std::uint64_t chain(std::uint64_t x, int n) {
  for (int i = 0; i < n; ++i) {
    x = x * 6364136223846793005u;
    asm volatile("" : "+r"(x));
  }
  return x;
}
extern std::uint64_t SEED;
extern unsigned char SRC[1024], DST[1024];
extern bool FIRST;
"""
DATA = r"""#include "closures.hpp"
std::uint64_t SEED = 12345;
unsigned char SRC[1024], DST[1024];
bool FIRST = true;
"""


def source(tool):
    out = ['#include "closures.hpp"']
    if tool == "vorn":
        out.append('#include "vorn/test.hpp"\nnamespace k {')
        for name, _, stmt, kept in CLOSURES:
            body = stmt + (" return %s;" % kept if kept else "")
            decl = "bencher.bytes(%d); " % BYTES[name] if name in BYTES else ""
            out.append("VORN_BENCH(%s) { %sbencher.iter([] { %s }); }" % (name, decl, body))
        out.append("}")
    elif tool == "gbench":
        out.insert(0, "#include <benchmark/benchmark.h>")
        for name, _, stmt, kept in CLOSURES:
            body = stmt + (" benchmark::DoNotOptimize(%s);" % kept if kept else "")
            if name == "memcpy_1k":
                body += " benchmark::ClobberMemory();"
            tail = ("s.SetBytesProcessed(std::int64_t(s.iterations()) * %d);" % BYTES[name]
                    if name in BYTES else "")
            out.append("static void %s(benchmark::State& s) { for (auto _ : s) { %s } %s }\n"
                       "BENCHMARK(%s);" % (name, body, tail, name))
        out.append("BENCHMARK_MAIN();")
    elif tool == "catch2":
        out.insert(0, "#define CATCH_CONFIG_MAIN\n#define CATCH_CONFIG_ENABLE_BENCHMARKING\n"
                      "#include <catch2/catch.hpp>")
        for name, _, stmt, kept in CLOSURES:
            body = stmt + (" return %s;" % kept if kept else "")
            out.append('TEST_CASE("%s") { BENCHMARK("%s") { %s }; }' % (name, name, body))
    return "\n".join(out) + "\n"


def build(out, jobs):
    os.makedirs(out, exist_ok=True)
    for name, text in (("closures.hpp", COMMON), ("data.cpp", DATA)):
        with open(os.path.join(out, name), "w") as f:
            f.write(text)
    builder = bench.Builder(os.path.join(BENCH, "out"), jobs, os.path.join(BENCH, "out", "vorn-build"))
    bench.log("building the runner")
    builder.build_vorn()
    if not builder.vorn_ok:
        sys.exit("the runner did not build: " + builder.vorn_error)
    exes = {}
    procs = []
    for tool in ("vorn", "gbench", "catch2"):
        src = os.path.join(out, tool + ".cpp")
        with open(src, "w") as f:
            f.write(source(tool))
        exe = os.path.join(out, tool)
        cmd = [CXX] + FLAGS + ["-I" + out, src, os.path.join(out, "data.cpp"), "-o", exe]
        if tool == "vorn":
            cmd[1:1] = ["-I" + os.path.join(ROOT, "src")]
            cmd += [builder.vorn_main_obj] + builder.vorn_libs + ["-ltinfo", "-ldl"]
        elif tool == "gbench":
            cmd += ["-lbenchmark"]
        cmd += ["-pthread"]
        procs.append((tool, cmd, subprocess.Popen(cmd, stderr=subprocess.PIPE, text=True)))
        exes[tool] = exe
    for tool, cmd, p in procs:
        _, err = p.communicate()
        if p.returncode != 0:
            sys.exit("building %s failed:\n%s\n%s" % (tool, " ".join(cmd), err[-3000:]))
    return exes


def timed(cmd, env=None):
    """Runs `cmd`; its output, wall seconds and CPU seconds (user + system)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    r = subprocess.run(cmd, capture_output=True, text=True, env=env)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return r, wall, cpu


def measure(tool, exe, name):
    """One run of one closure: a dict of figures (ns per iteration)."""
    if tool == "vorn":
        env = dict(os.environ, VORN_PREVIEW="1")
        r, wall, cpu = timed([exe, "--bench", "--exact", "k::" + name, "-Z", "unstable-options",
                              "--format", "json"], env)
        for line in r.stdout.splitlines():
            if line.startswith('{ "type": "bench"'):
                d = json.loads(line)
                return {"ns": d["median"], "spread": d["deviation"], "mbs": d.get("mib_per_second"),
                        "wall": wall, "cpu": cpu}
        return {"error": (r.stdout + r.stderr)[-300:], "wall": wall, "cpu": cpu}
    if tool == "gbench":
        r, wall, cpu = timed([exe, "--benchmark_filter=^%s$" % name, "--benchmark_format=json"])
        try:
            b = json.loads(r.stdout)["benchmarks"][0]
        except (ValueError, KeyError, IndexError):
            return {"error": (r.stdout + r.stderr)[-300:], "wall": wall, "cpu": cpu}
        assert b["time_unit"] == "ns", b
        bps = b.get("bytes_per_second")
        return {"ns": b["real_time"], "spread": None, "mbs": bps / 1e6 if bps else None,
                "iterations": b["iterations"], "wall": wall, "cpu": cpu}
    r, wall, cpu = timed([exe, name, "-r", "xml"])
    try:
        res = ET.fromstring(r.stdout).find(".//BenchmarkResults")
        mean = float(res.find("mean").get("value"))
        sd = float(res.find("standardDeviation").get("value"))
    except (ET.ParseError, AttributeError, TypeError):
        failed = re.search(r"<failed message=\"([^\"]*)\"", r.stdout)
        return {"error": failed.group(1) if failed else (r.stdout + r.stderr)[-300:],
                "wall": wall, "cpu": cpu}
    mbs = BYTES[name] / mean * 1e3 if name in BYTES else None
    return {"ns": mean, "spread": sd, "mbs": mbs, "wall": wall, "cpu": cpu}


def fmt_ns(v):
    if v is None:
        return "-"
    if v < 0.005:
        return "0 ns"
    if v >= 1e6:
        return "%.4g ms" % (v / 1e6)
    if v >= 1e3:
        return "%.4g us" % (v / 1e3)
    return "%.3g ns" % v


def median_of(runs, key):
    vals = [r[key] for r in runs if r.get(key) is not None]
    return statistics.median(vals) if vals else None


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--quick", action="store_true", help="leave out the 1 s closure")
    ap.add_argument("--only", help="closures to measure, comma-separated")
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--install-deps", action="store_true")
    args = ap.parse_args()
    if args.install_deps:
        subprocess.run(["apt-get", "install", "-y", "libbenchmark-dev", "catch2"], check=True)
    out = os.path.join(BENCH, "out", "benchmarks")
    exes = build(out, args.jobs)
    names = [c[0] for c in CLOSURES]
    if args.quick:
        names.remove("sleep_1s")
    if args.only:
        names = [n for n in names if n in args.only.split(",")]
    tools = ["vorn", "gbench", "catch2"]
    results = {(t, n): [] for t in tools for n in names}
    for k in range(args.rounds):
        for i, name in enumerate(names):
            order = tools[(i + k) % 3:] + tools[:(i + k) % 3]
            for tool in order:
                bench.log("round %d/%d: %s %s" % (k + 1, args.rounds, tool, name))
                results[(tool, name)].append(measure(tool, exes[tool], name))

    commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True).stdout.strip()
    lines = ["commit %s, %s, %d rounds (medians), load average %s" % (
        commit, time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), args.rounds,
        " ".join("%.1f" % x for x in os.getloadavg())), ""]
    lines.append("| closure | vorn median (+/- spread) | Google Benchmark | Catch2 mean (sd) "
                 "| vorn / GB | vorn / Catch2 | run wall: vorn / GB / Catch2 |")
    lines.append("|---|---|---|---|---|---|---|")
    notes = []
    for name in names:
        cells = [name]
        fig = {}
        for tool in tools:
            runs = results[(tool, name)]
            errors = [r["error"] for r in runs if "error" in r]
            if errors:
                notes.append("%s %s: %s" % (tool, name, " ".join(errors[0].split())[:160]))
            ns, spread = median_of(runs, "ns"), median_of(runs, "spread")
            fig[tool] = ns
            if ns is None:
                cells.append("failed")
            elif tool == "gbench":
                cells.append(fmt_ns(ns))
            else:
                cells.append("%s (%s)" % (fmt_ns(ns), fmt_ns(spread)))
            mbs = median_of(runs, "mbs")
            if mbs:
                cells[-1] += ", %.0f MB/s" % mbs
        for peer in ("gbench", "catch2"):
            a, b = fig["vorn"], fig[peer]
            # (Both zero: the work was dropped by both.)
            cells.append("%.2f" % (a / b) if a is not None and b and b >= 0.005 else "-")
        cells.append(" / ".join("%.2f s" % median_of(results[(t, name)], "wall") for t in tools))
        lines.append("| " + " | ".join(cells) + " |")
    lines.append("")
    lines.append("Total wall time of the runs (one round): " + ", ".join(
        "%s %.1f s" % (t, sum(median_of(results[(t, n)], "wall") for n in names)) for t in tools))
    lines += ["", "Runs that gave no figure:"] + ["- " + n for n in notes] if notes else []
    text = "\n".join(lines) + "\n"
    sys.stdout.write(text)
    with open(os.path.join(out, "result-%s.txt" % time.strftime("%Y%m%d-%H%M%S")), "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
