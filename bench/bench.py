#!/usr/bin/env python3
"""Builds every workload for every framework and measures them side by side.

Run through bench/run.sh; see bench/README.md for the workloads, the floors
and the targets. Everything built or written goes to bench/out/.
"""
import argparse
import concurrent.futures
import hashlib
import os
import resource
import shlex
import shutil
import statistics
import subprocess
import sys
import time

import gen

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
SUPPORT = os.path.join(BENCH, "support")
CXX = os.environ.get("CXX", "g++")
TIME = "/usr/bin/time"
STD = ["-std=c++20"]
# Test TUs of the run-time workloads are compiled at -O0: GCC's -O2 time grows
# faster than linearly with the tests in one TU for some frameworks (see W4),
# which would make 100,000 tests unbuildable in minutes. Every framework's
# runner library, main and the shared helpers are optimised.
RUN_TU_FLAGS = ["-O0"]
LIB_FLAGS = ["-O2"]
FRAMEWORKS = ["vorn", "gtest", "catch2", "doctest"]
PEERS = ["gtest", "catch2", "doctest"]
W1_TESTS, W2_TESTS, W3_TESTS = 10_000, 300, 100_000
CHUNK = 1000
W5_BYTES = gen.PRINT_BYTES
# Selection: this many substring filters, each matching W3_TESTS / this many.
SUBSTRING_FILTERS = 100
NO_MATCH = "no_such_test"

# W6: one file with one test, as a user starts.
ONE_TEST = {
    "vorn": '#include <vorn/test.hpp>\n\nnamespace demo {\nVORN_TEST(adds) { VORN_ASSERT_EQ(1 + 1, 2); }\n}\n',
    "gtest": "#include <gtest/gtest.h>\n\nTEST(demo, adds) { ASSERT_EQ(1 + 1, 2); }\n",
    "catch2": '#include <catch2/catch.hpp>\n\nTEST_CASE("demo::adds") { REQUIRE(1 + 1 == 2); }\n',
    "doctest": '#include <doctest/doctest.h>\n\nTEST_CASE("demo::adds") { REQUIRE_EQ(1 + 1, 2); }\n',
}

AUTHORING_HEADER = {
    "vorn": '#include "vorn/test.hpp"\n',
    "gtest": "#include <gtest/gtest.h>\n",
    "catch2": "#include <catch2/catch.hpp>\n",
    "doctest": "#include <doctest/doctest.h>\n",
}


def log(msg):
    sys.stderr.write("[bench %s] %s\n" % (time.strftime("%H:%M:%S"), msg))
    sys.stderr.flush()


# ---------------------------------------------------------------- building


class Builder:
    def __init__(self, out, jobs, vorn_build):
        self.out = out
        self.obj = os.path.join(out, "obj")
        self.bin = os.path.join(out, "bin")
        self.src = os.path.join(out, "src")
        for d in (self.obj, self.bin, self.src):
            os.makedirs(d, exist_ok=True)
        self.jobs = jobs
        self.vorn_build = vorn_build
        self.vorn_ok = False
        self.vorn_error = ""

    def includes(self, framework):
        inc = ["-I" + SUPPORT]
        if framework == "vorn":
            inc.append("-I" + os.path.join(ROOT, "src"))
        return inc

    @staticmethod
    def _dep_hash(cmd, source, depfile):
        h = hashlib.sha256(("\0".join(cmd)).encode())
        files = [source]
        try:
            with open(depfile) as f:
                text = f.read().replace("\\\n", " ")
            files += text.split(":", 1)[1].split()
        except (FileNotFoundError, IndexError):
            return None
        for path in sorted(set(files)):
            try:
                with open(path, "rb") as f:
                    h.update(path.encode() + b"\0" + f.read())
            except FileNotFoundError:
                return None
        return h.hexdigest()

    def compile(self, source, obj, framework, flags):
        """Compiles unless the stamp shows the same command and inputs."""
        depfile = obj + ".d"
        cmd = [CXX] + STD + flags + self.includes(framework) + ["-c", source, "-o", obj]
        stamp = obj + ".stamp"
        old = self._dep_hash(cmd, source, depfile)
        if old is not None and os.path.exists(obj) and os.path.exists(stamp):
            with open(stamp) as f:
                if f.read() == old:
                    return obj
        full = cmd + ["-MMD", "-MF", depfile]
        r = subprocess.run(full, capture_output=True, text=True)
        if r.returncode != 0:
            raise RuntimeError("compile failed: %s\n%s" % (shlex.join(full), r.stderr[-4000:]))
        new = self._dep_hash(cmd, source, depfile)
        with open(stamp, "w") as f:
            f.write(new or "")
        return obj

    def build_vorn(self):
        """Configures and builds the runner libraries and the entry object."""
        b = self.vorn_build
        try:
            # A build directory copied from another checkout builds that
            # checkout's sources: start it afresh for this one.
            cache = os.path.join(b, "CMakeCache.txt")
            if os.path.exists(cache):
                with open(cache, errors="replace") as f:
                    home = [line.split("=", 1)[1].strip() for line in f
                            if line.startswith("CMAKE_HOME_DIRECTORY:")]
                if not home or os.path.realpath(home[0]) != os.path.realpath(ROOT):
                    log("runner build %s belongs to %s; configuring it afresh"
                        % (b, home[0] if home else "another checkout"))
                    shutil.rmtree(b)
            if not os.path.exists(cache):
                subprocess.run(["cmake", "-S", ROOT, "-B", b, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                                "-DVORN_BUILD_TESTING=OFF"], check=True, capture_output=True, text=True)
            r = subprocess.run(["cmake", "--build", b, "-j%d" % self.jobs, "--target", "vorn_runner",
                                "vorn_main"], capture_output=True, text=True)
            if r.returncode != 0:
                raise RuntimeError(r.stdout[-3000:] + r.stderr[-3000:])
            self.vorn_main_obj = None
            for dirpath, _, files in os.walk(os.path.join(b, "CMakeFiles", "vorn_main.dir")):
                for name in files:
                    if name == "main.cpp.o":
                        self.vorn_main_obj = os.path.join(dirpath, name)
            self.vorn_libs = [os.path.join(b, "libvorn_runner.a"), os.path.join(b, "libvorn_rt.a")]
            if self.vorn_main_obj is None or not all(map(os.path.exists, self.vorn_libs)):
                raise RuntimeError("runner libraries or main.cpp.o not found in " + b)
            self.vorn_ok = True
        except (RuntimeError, subprocess.CalledProcessError) as e:
            self.vorn_ok = False
            self.vorn_error = str(e).strip().splitlines()[-1] if str(e).strip() else "build failed"
            log("runner not built (%s); measuring the others" % self.vorn_error)

    def link(self, name, framework, objs):
        exe = os.path.join(self.bin, name)
        cmd = [CXX] + objs + [self.support_obj]
        if framework == "vorn":
            cmd += [self.vorn_main_obj] + self.vorn_libs + ["-ltinfo", "-ldl"]
        elif framework == "gtest":
            cmd += ["-lgtest_main", "-lgtest"]
        elif framework == "catch2":
            cmd += [self.catch2_main]
        elif framework == "doctest":
            cmd += [self.doctest_main]
        elif framework == "floor":
            cmd += [self.floor_main]
        cmd += ["-pthread", "-o", exe]
        r = subprocess.run(cmd, capture_output=True, text=True)
        if r.returncode != 0:
            raise RuntimeError("link failed: %s\n%s" % (name, r.stderr[-3000:]))
        return exe


# The parts of W3 that `--only` may name on their own; "w3" is all of them
# and the run.
W3_PARTS = {"w3-list": "W3-list", "startup": "startup", "select": "select"}


def w3_groups(workloads):
    """The W3 groups to measure."""
    if "w3" in workloads:
        return set(W3_PARTS.values()) | {"W3-run"}
    return {group for key, group in W3_PARTS.items() if key in workloads}


def build_all(args, builder, ncpus):
    """Builds support objects and every workload; returns {(workload, fw): exe}."""
    pool = concurrent.futures.ThreadPoolExecutor(args.jobs)
    sup = lambda src, fw="floor": pool.submit(
        builder.compile, os.path.join(SUPPORT, src), os.path.join(builder.obj, src + ".o"), fw, LIB_FLAGS)
    f_support = sup("bench_support.cpp")
    f_floor = sup("floor_main.cpp")
    f_catch = sup("catch2_main.cpp")
    f_doctest = sup("doctest_main.cpp")
    f_cal = sup("calibrate.cpp")
    log("building the runner libraries")
    builder.build_vorn()
    frameworks = [fw for fw in FRAMEWORKS if fw != "vorn" or builder.vorn_ok] + ["floor"]

    workloads = {
        "w1": ("trivial", W1_TESTS, CHUNK, frameworks),
        "w2": ("spin", W2_TESTS, None, frameworks),
        "w3": ("trivial", W3_TESTS, CHUNK, frameworks),
        "w5": ("print", 1, None, [fw for fw in frameworks if fw != "floor"]),
    }
    # The selection case is ours alone; its floor is the listing's.
    if w3_groups(args.workloads) == {"select"}:
        workloads["w3"] = workloads["w3"][:3] + ([fw for fw in frameworks if fw in ("vorn", "floor")],)
    compiles = {}
    for w, (body, count, chunk, fws) in workloads.items():
        if w not in args.workloads and not (w == "w3" and w3_groups(args.workloads)):
            continue
        for fw in fws:
            srcs = gen.generate(os.path.join(builder.src, w), fw, body, count, chunk)
            futs = []
            for s in srcs:
                o = os.path.join(builder.obj, w, os.path.basename(s) + ".o")
                os.makedirs(os.path.dirname(o), exist_ok=True)
                futs.append(pool.submit(builder.compile, s, o, fw, RUN_TU_FLAGS))
            compiles[(w, fw)] = futs
    n = sum(len(v) for v in compiles.values())
    log("compiling %d workload translation units (cached when unchanged)" % n)
    builder.support_obj = f_support.result()
    builder.floor_main = f_floor.result()
    builder.catch2_main = f_catch.result()
    builder.doctest_main = f_doctest.result()
    cal_obj = f_cal.result()
    cal = os.path.join(builder.bin, "calibrate")
    subprocess.run([CXX, cal_obj, builder.support_obj, "-o", cal], check=True)
    exes, errors = {}, {}
    link_futs = {}
    for key, futs in compiles.items():
        try:
            objs = [f.result() for f in futs]
        except RuntimeError as e:
            errors[key] = str(e)
            log("%s %s: %s" % (key[0], key[1], str(e)[:2000]))
            continue
        link_futs[key] = pool.submit(builder.link, "%s_%s" % key, key[1], objs)
    for key, f in link_futs.items():
        try:
            exes[key] = f.result()
        except RuntimeError as e:
            errors[key] = str(e)
            log(str(e)[:2000])
    pool.shutdown()
    return exes, errors, cal


# ---------------------------------------------------------------- measuring


class Sample:
    def __init__(self, wall, cpu, rss_kb):
        self.wall, self.cpu, self.rss_kb = wall, cpu, rss_kb


class Measurement:
    def __init__(self, key, label, cmds, env=None, out="file", check=None, per=1, any_status=False,
                 big_args=False):
        self.key = key          # e.g. ("W1", "vorn")
        self.label = label
        self.cmds = cmds        # several commands run at once (shards)
        self.env = env or {}
        self.out = out          # "file" or "null"
        self.check = check      # callable(stdout_path) -> error text or None
        self.per = per          # tests, for per-test figures
        self.any_status = any_status  # the exit status means nothing (check the output)
        self.big_args = big_args  # an argument vector beyond the default 2 MiB limit
        self.samples = []
        self.error = None

    def median(self, attr):
        vals = [getattr(s, attr) for s in self.samples]
        return statistics.median(vals) if vals else None


def allow_big_args():
    # execve takes arguments up to a quarter of the stack limit (at most 6 MiB).
    _, hard = resource.getrlimit(resource.RLIMIT_STACK)
    want = 64 << 20
    if hard != resource.RLIM_INFINITY:
        want = min(want, hard)
    resource.setrlimit(resource.RLIMIT_STACK, (want, hard))


def run_once(m, prefix, tmpdir):
    env = dict(os.environ)
    env.update(m.env)
    procs = []
    files = []
    t0 = time.perf_counter()
    for i, cmd in enumerate(m.cmds):
        if m.out == "null":
            stdout = open(os.devnull, "wb")
        else:
            stdout = open(os.path.join(tmpdir, "out%d.txt" % i), "wb")
        stderr = open(os.path.join(tmpdir, "err%d.txt" % i), "wb")
        files += [stdout, stderr]
        # /usr/bin/time reports the peak RSS of the program itself: the
        # rusage of a child forked from this interpreter would count the
        # interpreter's pages touched before exec.
        rssfile = os.path.join(tmpdir, "rss%d.txt" % i)
        timed = [TIME, "-f", "%M", "-o", rssfile] + prefix + cmd
        procs.append((subprocess.Popen(timed, stdout=stdout, stderr=stderr, env=env,
                                       stdin=subprocess.DEVNULL,
                                       preexec_fn=allow_big_args if m.big_args else None), rssfile))
    cpu, rss, status = 0.0, 0, []
    for p, _ in procs:
        _, st, ru = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(st)
        status.append(p.returncode)
        cpu += ru.ru_utime + ru.ru_stime
    wall = time.perf_counter() - t0
    for f in files:
        f.close()
    for _, rssfile in procs:
        try:
            with open(rssfile) as f:
                rss = max(rss, int(f.read().split()[-1]))
        except (OSError, ValueError, IndexError):
            pass
    if not m.any_status and any(s != 0 for s in status):
        err = open(os.path.join(tmpdir, "err0.txt"), errors="replace").read()[-500:]
        return None, "exit status %s %s" % (status, err.strip())
    if m.check and m.out == "file":
        problem = m.check(os.path.join(tmpdir, "out0.txt"))
        if problem:
            return None, problem
    return Sample(wall, cpu, rss), None


def run_measurements(ms, args, prefix, tmpdir):
    """Round-robin over the measurements of a group, so that a noisy moment
    of the machine hits all of them alike. Adaptive repetitions: at least
    --min-reps, at most --reps, fewer beyond a few seconds per sample."""
    for rep in range(args.reps):
        for m in ms:
            if m.error:
                continue
            if rep >= args.min_reps and m.samples and sum(s.wall for s in m.samples) > args.budget:
                continue
            s, err = run_once(m, prefix, tmpdir)
            if err:
                m.error = err
                log("%s %s: %s" % (m.key[0], m.label, err))
            else:
                m.samples.append(s)


def tail_contains(text):
    def check(path):
        with open(path, "rb") as f:
            f.seek(0, 2)
            f.seek(max(0, f.tell() - 4096))
            tail = f.read().decode(errors="replace")
        return None if text in tail else "report lacks %r" % text
    return check


def lines_at_least(n):
    def check(path):
        with open(path, "rb") as f:
            count = sum(1 for _ in f)
        return None if count >= n else "listing has %d lines, expected %d" % (count, n)
    return check


RUN_CHECK = {
    "vorn": tail_contains("test result: ok"),
    "gtest": tail_contains("PASSED"),
    "catch2": tail_contains("All tests passed"),
    "doctest": tail_contains("Status: SUCCESS!"),
    "floor": tail_contains(" 0 failed"),
}
LIST_ARGS = {
    "vorn": ["--list"],
    "gtest": ["--gtest_list_tests"],
    "catch2": ["--list-tests"],
    "doctest": ["--list-test-cases"],
}


def floor_variants(exe, ncpus, w, tests, extended=False):
    more = [
        Measurement((w, "floor-named"), "floor: reused stacks+name+altstack, %d" % ncpus,
                    [[exe, "named", str(ncpus)]], check=RUN_CHECK["floor"], per=tests),
        Measurement((w, "floor-chain"), "floor: workers start the next, %d" % ncpus,
                    [[exe, "chain", str(ncpus)]], check=RUN_CHECK["floor"], per=tests),
    ] if extended else []
    return [
        Measurement((w, "floor-threads"), "floor: thread/test, %d in flight" % ncpus,
                    [[exe, "threads", str(ncpus)]], check=RUN_CHECK["floor"], per=tests),
        Measurement((w, "floor-threads-1"), "floor: thread/test, 1 in flight",
                    [[exe, "threads", "1"]], check=RUN_CHECK["floor"], per=tests),
        Measurement((w, "floor-prealloc"), "floor: reused stacks, %d in flight" % ncpus,
                    [[exe, "prealloc", str(ncpus)]], check=RUN_CHECK["floor"], per=tests),
        Measurement((w, "floor-plain"), "floor: plain calls, 1 thread",
                    [[exe, "plain"]], check=RUN_CHECK["floor"], per=tests),
    ] + more


def plan(exes, args, ncpus, spin_iters):
    groups = []

    def fws(w):
        return [fw for fw in FRAMEWORKS if (w, fw) in exes]

    if "w1" in args.workloads:
        g = [Measurement(("W1", fw), fw, [[exes[("w1", fw)]]], check=RUN_CHECK[fw], per=W1_TESTS)
             for fw in fws("w1")]
        if ("w1", "floor") in exes:
            g += floor_variants(exes[("w1", "floor")], ncpus, "W1", W1_TESTS, extended=True)
        groups.append(("W1", g))
    if "w2" in args.workloads:
        env = {"BENCH_SPIN_ITERS": str(spin_iters)}
        g = [Measurement(("W2", fw), fw + (" (sequential)" if fw in PEERS else ""), [[exes[("w2", fw)]]],
                         env=env, check=RUN_CHECK[fw], per=W2_TESTS) for fw in fws("w2")]
        if ("w2", "gtest") in exes:
            shards = []
            for i in range(15):
                shards.append(["env", "GTEST_TOTAL_SHARDS=15", "GTEST_SHARD_INDEX=%d" % i,
                               exes[("w2", "gtest")]])
            g.append(Measurement(("W2", "gtest-shards"), "gtest, 15 shards in 15 processes",
                                 shards, env=env, check=RUN_CHECK["gtest"], per=W2_TESTS))
        if ("w2", "floor") in exes:
            exe = exes[("w2", "floor")]
            g.append(Measurement(("W2", "floor-threads"), "floor: thread/test, %d in flight" % ncpus,
                                 [[exe, "threads", str(ncpus)]], env=env, check=RUN_CHECK["floor"],
                                 per=W2_TESTS))
            g.append(Measurement(("W2", "floor-plain"), "floor: plain calls, 1 thread", [[exe, "plain"]],
                                 env=env, check=RUN_CHECK["floor"], per=W2_TESTS))
        groups.append(("W2", g))
    parts = w3_groups(args.workloads)
    floor_list = None
    if ("w3", "floor") in exes:
        floor_list = Measurement(("W3-list", "floor-list"), "floor: one write per line",
                                 [[exes[("w3", "floor")], "list"]], check=lines_at_least(W3_TESTS),
                                 per=W3_TESTS)
    if "W3-list" in parts:
        # Catch2 2.x exits with the number of tests listed (mod 256).
        g = [Measurement(("W3-list", fw), fw, [[exes[("w3", fw)]] + LIST_ARGS[fw]],
                         check=lines_at_least(W3_TESTS), per=W3_TESTS, any_status=fw == "catch2")
             for fw in fws("w3")]
        if floor_list:
            g.append(floor_list)
        groups.append(("W3-list", g))
    if "startup" in parts:
        # Startup: everything registered, nothing selected (a filter that
        # matches no name): what a run costs before its first test.
        nothing = {"vorn": [NO_MATCH], "gtest": ["--gtest_filter=" + NO_MATCH],
                   "catch2": [NO_MATCH], "doctest": ["-tc=" + NO_MATCH]}
        g = [Measurement(("startup", fw), fw, [[exes[("w3", fw)]] + nothing[fw]],
                         check=tail_contains("%d filtered out" % W3_TESTS) if fw == "vorn" else None,
                         any_status=fw == "catch2")
             for fw in fws("w3")]
        groups.append(("startup", g))
    if "select" in parts:
        if ("w3", "vorn") in exes:
            exe = exes[("w3", "vorn")]
            names = ["bench::" + gen.test_name(i) for i in range(W3_TESTS)]
            step = W3_TESTS // SUBSTRING_FILTERS
            subs = ["t%0*d" % (6 - len(str(step)) + 1, i // step) for i in range(0, W3_TESTS, step)]
            g = [
                Measurement(("select", "list"), "vorn --list (no filter)", [[exe, "--list"]],
                            check=lines_at_least(W3_TESTS), per=W3_TESTS),
                Measurement(("select", "exact"), "vorn --list --exact, %d names" % W3_TESTS,
                            [[exe, "--list", "--exact"] + names], check=lines_at_least(W3_TESTS),
                            per=W3_TESTS, big_args=True),
                Measurement(("select", "substring"), "vorn --list, %d substring filters" % len(subs),
                            [[exe, "--list"] + subs], check=lines_at_least(W3_TESTS), per=W3_TESTS),
                Measurement(("select", "skip"), "vorn --list --skip x %d" % len(subs),
                            [[exe, "--list"] + [a for s in subs for a in ("--skip", s + "0")]],
                            check=lines_at_least(W3_TESTS * 9 // 10), per=W3_TESTS),
            ]
            # Measured alone, the listing's floor comes along as the yardstick.
            if floor_list and "W3-list" not in parts:
                g.append(floor_list)
            groups.append(("select", g))
    if "W3-run" in parts:
        g = [Measurement(("W3-run", fw), fw, [[exes[("w3", fw)]]], check=RUN_CHECK[fw], per=W3_TESTS)
             for fw in fws("w3")]
        if ("w3", "floor") in exes:
            g += floor_variants(exes[("w3", "floor")], ncpus, "W3-run", W3_TESTS)
        groups.append(("W3-run", g))
    if "w5" in args.workloads:
        g = [Measurement(("W5", fw), fw, [[exes[("w5", fw)]]], out="null", per=1) for fw in fws("w5")]
        groups.append(("W5", g))
    return groups


def measure_compiles(args, builder):
    """W4: one TU of 1,000 tests at -O0 and -O2, plus the bare authoring
    header. Compiles run several at once (CPU time is the figure)."""
    if "w4" not in args.workloads and "w6" not in args.workloads:
        return []
    fws = [fw for fw in FRAMEWORKS if fw != "vorn" or builder.vorn_ok]
    srcdir = os.path.join(builder.src, "w4")
    jobs = []
    for fw in fws:
        src = gen.generate(srcdir, fw, "trivial", 1000)[0]
        hdr = os.path.join(srcdir, "header_%s.cpp" % fw)
        gen.write_if_changed(hdr, AUTHORING_HEADER[fw] + '#include "bench_support.hpp"\n')
        if "w4" in args.workloads:
            for level in ("-O0", "-O2"):
                jobs.append(("W4 " + level, fw, src, level, args.w4_reps))
            jobs.append(("W4 header", fw, hdr, "-O0", args.w4_reps))
        if "w6" in args.workloads:
            one = os.path.join(srcdir, "one_%s.cpp" % fw)
            gen.write_if_changed(one, ONE_TEST[fw])
            jobs.append(("W6", fw, one, "-O0", args.w4_reps))
    objdir = os.path.join(builder.obj, "w4")
    os.makedirs(objdir, exist_ok=True)

    def one(w, fw, src, level, rep):
        obj = os.path.join(objdir, "%s_%s_%s_%d.o" % (w.split()[-1], fw, level, rep))
        cmd = [CXX] + STD + [level] + builder.includes(fw) + ["-c", src, "-o", obj]
        rssfile = obj + ".rss"
        t0 = time.perf_counter()
        p = subprocess.Popen([TIME, "-f", "%M", "-o", rssfile] + cmd)
        _, st, ru = os.wait4(p.pid, 0)
        wall = time.perf_counter() - t0
        if st != 0:
            raise RuntimeError("compile failed: " + shlex.join(cmd))
        with open(rssfile) as f:
            rss = int(f.read().split()[-1])
        return Sample(wall, ru.ru_utime + ru.ru_stime, rss), os.path.getsize(obj)

    ms = {}
    tasks = []
    # Longest first, so that the slow -O2 compiles overlap the others.
    order = sorted(jobs, key=lambda j: (j[0] != "W4 -O2", j[1] == "floor"))
    pool = concurrent.futures.ThreadPoolExecutor(args.jobs)
    for w, fw, src, level, reps in order:
        m = ms.setdefault((w, fw), Measurement((w, fw), fw, [], per=1000 if w in ("W4 -O0", "W4 -O2") else 1))
        m.objsize = 0
        for rep in range(reps):
            tasks.append((m, pool.submit(one, w, fw, src, level, rep)))
    log("W4: %d compiles, %d at a time" % (len(tasks), args.jobs))
    for m, f in tasks:
        try:
            s, size = f.result()
            m.samples.append(s)
            m.objsize = size
        except RuntimeError as e:
            m.error = str(e)
    pool.shutdown()
    groups = []
    for w in ("W4 -O0", "W4 -O2", "W4 header", "W6"):
        groups.append((w, [ms[(w, fw)] for fw in fws if (w, fw) in ms]))
    return groups


# ---------------------------------------------------------------- static data


def section_sizes(exe):
    """{name: (size, flags)} of the allocated sections of an executable."""
    r = subprocess.run(["readelf", "-SW", exe], capture_output=True, text=True, check=True)
    out = {}
    for line in r.stdout.splitlines():
        line = line.strip()
        if not line.startswith("["):
            continue
        fields = line.split("]", 1)[1].split()
        if len(fields) < 7:
            continue
        try:
            name, size, flags = fields[0], int(fields[4], 16), fields[6]
        except ValueError:
            continue  # the heading
        if "A" in flags and all(c.isalpha() for c in flags):
            out[name] = (size, flags)
    return out


def static_data(exes):
    """Per-test static data of each framework: the difference between the
    100,000-test and the 10,000-test executables, over the 90,000 tests more.
    Code (executable sections) and its unwind tables are left out."""
    rows = {}
    for fw in FRAMEWORKS:
        if ("w1", fw) not in exes or ("w3", fw) not in exes:
            continue
        small, big = section_sizes(exes[("w1", fw)]), section_sizes(exes[("w3", fw)])

        def total(secs, pick):
            return sum(size for name, (size, flags) in secs.items() if pick(name, flags))

        data = lambda n, f: "X" not in f and not n.startswith((".eh_frame", ".gcc_except_table"))
        writable = lambda n, f: "X" not in f and "W" in f
        relocs = lambda n, f: n == ".rela.dyn"
        more = W3_TESTS - W1_TESTS
        rows[fw] = {
            "data": (total(big, data) - total(small, data)) / more,
            "writable": (total(big, writable) - total(small, writable)) / more,
            "relocs": (total(big, relocs) - total(small, relocs)) / 24 / more,
        }
    return rows


# ---------------------------------------------------------------- reporting


def fmt_time(s):
    if s is None:
        return "-"
    if s >= 10:
        return "%.1f s" % s
    if s >= 1:
        return "%.2f s" % s
    if s >= 1e-3:
        return "%.1f ms" % (s * 1e3)
    return "%.1f us" % (s * 1e6)


def fmt_per(s):
    if s is None:
        return "-"
    if s >= 1e-3:
        return "%.2f ms" % (s * 1e3)
    return "%.2f us" % (s * 1e6)


def fmt_mem(kb):
    if kb is None:
        return "-"
    return "%.1f MiB" % (kb / 1024)


def fmt_ratio(a, b):
    if a is None or b is None or b == 0:
        return "-"
    return "%.2fx" % (a / b)


def report(groups, ncpus, spin_iters, args, statics):
    by_key = {}
    for _, ms in groups:
        for m in ms:
            by_key[m.key] = m

    def med(key, attr):
        m = by_key.get(key)
        return m.median(attr) if m and m.samples else None

    head = ["workload", "variant", "n", "wall", "cpu", "peak RSS", "wall/test", "cpu/test",
            "vorn/this wall", "vorn/this cpu", "note"]
    rows = []
    for name, ms in groups:
        ours = by_key.get((name, "vorn"))
        for m in ms:
            if m.error and not m.samples:
                rows.append([name, m.label, "0", "failed: " + m.error[:60]] + [""] * 7)
                continue
            wall, cpu, rss = m.median("wall"), m.median("cpu"), m.median("rss_kb")
            per = m.per if m.per > 1 else None
            ow = ours.median("wall") if ours and ours.samples else None
            oc = ours.median("cpu") if ours and ours.samples else None
            note = ""
            if name.startswith("W4") or name == "W6":
                note = "obj %.0f KiB" % (getattr(m, "objsize", 0) / 1024)
            if m.key[0] == "W2" and m.key[1] in ("vorn", "gtest-shards", "floor-threads") and wall:
                ideal = med(("W2", "floor-plain"), "wall")
                if ideal:
                    note = "efficiency %.0f%%" % (100 * ideal / ncpus / wall)
            if m.key == ("W2", "floor-plain") and wall:
                note = "ideal on %d cpus: %s" % (ncpus, fmt_time(wall / ncpus))
            is_ours = m.key[1] == "vorn"
            rows.append([name, m.label, str(len(m.samples)), fmt_time(wall), fmt_time(cpu), fmt_mem(rss),
                         fmt_per(wall / per) if per else "", fmt_per(cpu / per) if per else "",
                         "" if is_ours else fmt_ratio(ow, wall), "" if is_ours else fmt_ratio(oc, cpu),
                         note])
    widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(len(head))]

    def line(r):
        return "  ".join(str(c).ljust(widths[i]) if i < 2 or i == len(head) - 1 else str(c).rjust(widths[i])
                         for i, c in enumerate(r)).rstrip()

    out = []
    out.append("vorn bench: %d cpus available%s; spin %d iterations (~5 ms); medians; "
               "load average %.1f at start, %.1f at end (machine has %d cpus)" %
               (ncpus, " (taskset -c %s)" % args.cpus if args.cpus else "", spin_iters,
                args.load_start, os.getloadavg()[0], os.cpu_count()))
    out.append(line(head))
    out.append("  ".join("-" * w for w in widths))
    last = None
    for r in rows:
        if last is not None and r[0] != last:
            out.append("")
        last = r[0]
        out.append(line(r))

    if statics:
        out.append("")
        out.append("static data per test (W3 executable minus W1, over 90,000 tests; code and unwind tables left out)")
        out.append("  %-10s %14s %14s %18s" % ("framework", "bytes/test", "writable/test", "relocations/test"))
        for fw, v in statics.items():
            out.append("  %-10s %14.1f %14.1f %18.2f" % (fw, v["data"], v["writable"], v["relocs"]))

    # Targets.
    out.append("")
    out.append("targets (vorn against the same run):")

    def target(text, value, limit, fmt="%.2f", less=True):
        if value is None or limit is None:
            out.append("  %-60s %s" % (text, "n/a (not measured)"))
            return
        ok = value <= limit if less else value >= limit
        out.append("  %-60s %s  (%s vs %s)" % (text, "met" if ok else "MISSED", fmt % value, fmt % limit))

    w = lambda k: med(k, "wall")
    c = lambda k: med(k, "cpu")
    r = lambda k: med(k, "rss_kb")
    ratio = lambda a, b: a / b if a is not None and b else None
    nf = "%d in flight" % ncpus
    # 1. Thread per test, off the main thread.
    for wl in ("W1", "W3-run"):
        target("1 %s wall/test <= 0.35 x floor (thread/test, %s)" % (wl, nf),
               ratio(w((wl, "vorn")), w((wl, "floor-threads"))), 0.35)
        target("1 %s cpu/test <= 1.0 x that floor's" % wl,
               ratio(c((wl, "vorn")), c((wl, "floor-threads"))), 1.0)
    target("1 W1 wall <= 3 x gtest's", ratio(w(("W1", "vorn")), w(("W1", "gtest"))), 3.0)
    # 2. Static records, listing and startup.
    if "vorn" in statics:
        target("2 static data per test <= 256 bytes", statics["vorn"]["data"], 256, "%.0f")
        target("2 load-time relocations per test < 1", statics["vorn"]["relocs"], 0.99)
    target("2 W3-list wall <= 0.5 x gtest --gtest_list_tests",
           ratio(w(("W3-list", "vorn")), w(("W3-list", "gtest"))), 0.5)
    target("2 W3-list wall <= 1.5 x one write per line",
           ratio(w(("W3-list", "vorn")), w(("W3-list", "floor-list"))), 1.5)
    sv = w(("startup", "vorn"))
    target("2 startup, 100,000 tests, nothing selected <= 20 ms", sv * 1e3 if sv else None, 20.0, "%.1f")
    # 3. The header.
    w6 = c(("W6", "vorn"))
    target("3 W6 one file, one test, -O0 <= 0.12 s cpu", w6, 0.12)
    # 4. Capture.
    peers5 = [w(("W5", p)) for p in PEERS if w(("W5", p))]
    target("4 W5 wall <= 1.5 x the fastest peer", ratio(w(("W5", "vorn")), min(peers5) if peers5 else None), 1.5)
    target("4 W5 peak RSS <= 1.2 x captured size (50 MiB)", ratio(r(("W5", "vorn")), W5_BYTES / 1024), 1.2)
    # 5. Selection.
    target("5 --exact with 100,000 names (listing) <= 0.5 s", w(("select", "exact")), 0.5)
    # 6. Parallel efficiency.
    ideal = w(("W2", "floor-plain"))
    eff = ideal / ncpus / w(("W2", "vorn")) if ideal and w(("W2", "vorn")) else None
    target("6 W2 parallel efficiency >= 85% of ideal", eff, 0.85, "%.2f", less=False)
    fe = ideal / ncpus / w(("W2", "floor-threads")) if ideal and w(("W2", "floor-threads")) else None
    if fe:
        out.append("  %-60s %s" % ("  (the thread/test floor's efficiency in the same run)", "%.2f" % fe))
    # Kept from before: W4 compile cost against doctest (W4 must not get slower).
    for lvl in ("-O0", "-O2"):
        target("W4 %s compile cpu per 1,000 tests <= doctest's" % lvl,
               ratio(c(("W4 " + lvl, "vorn")), c(("W4 " + lvl, "doctest"))), 1.0)
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--cpus", help="run every measured program under taskset -c CPUS")
    ap.add_argument("--reps", type=int, default=5, help="most samples per measurement (default 5)")
    ap.add_argument("--min-reps", type=int, default=3, help="fewest samples (default 3)")
    ap.add_argument("--budget", type=float, default=8.0,
                    help="seconds of samples after which --min-reps suffice (default 8)")
    ap.add_argument("--w4-reps", type=int, default=3, help="compiles per W4 measurement (default 3)")
    ap.add_argument("--only", default="w1,w2,w3,w4,w5,w6",
                    help="workloads, e.g. w1,w2 (default all; w3 is w3-list, startup, select and "
                         "the run, each of which may also be named alone)")
    ap.add_argument("--jobs", type=int, default=8, help="parallel compiles (default 8)")
    ap.add_argument("--vorn-build", default=None,
                    help="build dir of the runner (default bench/out/vorn-build, configured here)")
    ap.add_argument("--out", default=os.path.join(BENCH, "out"))
    ap.add_argument("--build-only", action="store_true")
    args = ap.parse_args()
    args.workloads = set(args.only.lower().split(","))
    args.reps = max(args.reps, 1)
    args.min_reps = min(args.min_reps, args.reps)

    prefix = ["taskset", "-c", args.cpus] if args.cpus else []
    if args.cpus:
        ncpus = int(subprocess.run(prefix + ["nproc"], capture_output=True, text=True, check=True).stdout)
    else:
        ncpus = len(os.sched_getaffinity(0))
    args.load_start = os.getloadavg()[0]
    builder = Builder(args.out, args.jobs, args.vorn_build or os.path.join(args.out, "vorn-build"))
    t0 = time.time()
    exes, errors, cal = build_all(args, builder, ncpus)
    log("built in %.0f s" % (time.time() - t0))
    if args.build_only:
        return 0
    spin = sorted(int(subprocess.run(prefix + [cal, "5"], capture_output=True, text=True,
                                     check=True).stdout) for _ in range(3))[1]
    log("spin calibrated: %d iterations for 5 ms" % spin)
    tmpdir = os.path.join(args.out, "tmp-%d" % os.getpid())  # runs may overlap
    os.makedirs(tmpdir, exist_ok=True)
    groups = []
    for name, ms in plan(exes, args, ncpus, spin):
        log("measuring %s (%d variants)" % (name, len(ms)))
        run_measurements(ms, args, prefix, tmpdir)
        groups.append((name, ms))
    groups += measure_compiles(args, builder)
    order = ["W1", "W2", "W3-list", "startup", "select", "W3-run", "W4 -O0", "W4 -O2", "W4 header", "W6", "W5"]
    groups.sort(key=lambda g: order.index(g[0]))
    try:
        statics = static_data(exes)
    except (OSError, subprocess.CalledProcessError) as e:
        log("static data not measured: %s" % e)
        statics = {}
    text = report(groups, ncpus, spin, args, statics)
    if not builder.vorn_ok:
        text += "\n\nvorn not measured: %s" % builder.vorn_error
    print(text)
    stamp = time.strftime("%Y%m%d-%H%M%S")
    with open(os.path.join(args.out, "result-%s%s.txt" % (stamp, "-cpus" + args.cpus.replace(",", "_")
                                                          if args.cpus else "")), "w") as f:
        f.write(text + "\n")
    shutil.rmtree(tmpdir, ignore_errors=True)
    log("total %.0f s" % (time.time() - t0))
    return 0


if __name__ == "__main__":
    sys.exit(main())
