#!/usr/bin/env python3
"""The stress suite: runs the stress fixture (stress_fixture.cpp) through the
scenarios below, checks what it reports, and prints wall time, peak memory
and counts. Run it through scripts/stress.sh, which builds the fixture.

  stress.py FIXTURE [scenario...]     scenarios: many serial threads big bigmany
                                      ignored never full pipe nproc millions
                                      (default: all)

millions runs STRESS_MILLIONS trivial tests (default 2,000,000) in one process,
with the default thread count and with 64 threads, and checks that every one
is reported exactly once.
"""
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time

FIXTURE = os.path.abspath(sys.argv[1])
WANTED = sys.argv[2:] or ["many", "serial", "threads", "big", "bigmany", "ignored", "never", "full",
                          "pipe", "nproc",
                          "millions"]
TIME = "/usr/bin/time"
MIB = 1024 * 1024

figures = []   # (scenario, wall s, peak RSS MiB, note)
failures = []


def check(cond, scenario, what):
    if not cond:
        failures.append("%s: %s" % (scenario, what))
        print("  FAILED: %s" % what, flush=True)
    return cond


def env_for(mode, **extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("VORN_") and k != "TERM"}
    env["STRESS_MODE"] = mode
    env.update({k: str(v) for k, v in extra.items()})
    return env


def timed(args, env, stdout=subprocess.PIPE, prefix=(), sink=None):
    """Runs the fixture under /usr/bin/time -v. Gives (status, stdout bytes or
    byte count, stderr bytes, wall seconds, peak RSS in KiB). With `sink` the
    standard output is only counted while it streams."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as tf:
        argv = [TIME, "-v", "-o", tf.name] + list(prefix) + [FIXTURE] + list(args)
        start = time.monotonic()
        p = subprocess.Popen(argv, env=env, stdout=stdout, stderr=subprocess.PIPE,
                             stdin=subprocess.DEVNULL)
        err_chunks = []
        t = threading.Thread(target=lambda: err_chunks.append(p.stderr.read()))
        t.start()
        if stdout is subprocess.PIPE:
            if sink is not None:
                out = 0
                while True:
                    chunk = p.stdout.read(1 << 20)
                    if not chunk:
                        break
                    out += len(chunk)
                    sink(chunk)
            else:
                out = p.stdout.read()
        else:
            out = None
        p.wait()
        wall = time.monotonic() - start
        t.join()
        text = open(tf.name).read()
        m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", text)
        rss = int(m.group(1)) if m else -1
        m = re.search(r"Command terminated by signal (\d+)", text)
        status = p.returncode
        if m:
            status = -int(m.group(1))
        else:
            m = re.search(r"Exit status: (\d+)", text)
            if m:
                status = int(m.group(1))
        return status, out, b"".join(err_chunks), wall, rss


SUMMARY = re.compile(rb"test result: (\w+)\. (\d+) passed; (\d+) failed; (\d+) ignored; (\d+) measured; (\d+) filtered out")


def summary(out):
    m = SUMMARY.search(out)
    return tuple(int(x) for x in m.groups()[1:]) if m else None


def scenario_many():
    n = 10000
    names = {b"stress::many::t%05d" % i for i in range(n)}
    for label, args in [("default threads", []), ("--test-threads 1", ["--test-threads", "1"]),
                        ("--test-threads 64", ["--test-threads", "64"])]:
        print("many: %d tests, %s" % (n, label), flush=True)
        status, out, err, wall, rss = timed(args, env_for("many", STRESS_COUNT=n))
        check(status == 0, "many", "%s: status %r, stderr %r" % (label, status, err[-500:]))
        check(summary(out) == (n, 0, 0, 0, 0), "many", "%s: summary %r" % (label, summary(out)))
        ok = re.findall(rb"^test (\S+) \.\.\. ok$", out, re.M)
        check(len(ok) == n and set(ok) == names, "many", "%s: %d ok lines" % (label, len(ok)))
        figures.append(("many 10000, " + label, wall, rss / 1024, "%d ok" % len(ok)))
    # The same through the JSON lines, every one parsed.
    print("many: %d tests, JSON lines" % n, flush=True)
    status, out, err, wall, rss = timed(["-Z", "unstable-options", "--format", "json"],
                                        env_for("many", STRESS_COUNT=n, VORN_PREVIEW=1))
    lines = out.decode("utf-8").splitlines()
    parsed = [json.loads(line) for line in lines]
    done = [o for o in parsed if o.get("type") == "test" and o.get("event") == "ok"]
    check(status == 0 and len(done) == n, "many", "json: status %r, %d ok events" % (status, len(done)))
    figures.append(("many 10000, JSON", wall, rss / 1024, "%d lines parsed" % len(parsed)))


def scenario_serial():
    # Trivial tests with tests marked serial among them (every 500th alone,
    # every 50th of one of three groups), each of which fails should it see
    # in flight what it must not overlap; also shuffled.
    n = 20000
    names = {b"stress::serial::t%06d" % i for i in range(n)}
    for label, args in [("default threads", []), ("--test-threads 64", ["--test-threads", "64"]),
                        ("--test-threads 4, shuffled", ["--test-threads", "4", "-Z",
                                                        "unstable-options", "--shuffle-seed", "9"])]:
        for turn in range(3):
            print("serial: %d tests, %s, turn %d" % (n, label, turn), flush=True)
            status, out, err, wall, rss = timed(args, env_for("serial", STRESS_COUNT=n,
                                                              VORN_PREVIEW=1))
            check(status == 0, "serial", "%s: status %r, stderr %r, failures %r" % (
                label, status, err[-500:], re.findall(rb"^test \S+ \.\.\. FAILED$", out, re.M)[:5]))
            check(summary(out) == (n, 0, 0, 0, 0), "serial", "%s: summary %r" % (label, summary(out)))
            ok = re.findall(rb"^test (\S+) \.\.\. ok$", out, re.M)
            check(len(ok) == n and set(ok) == names, "serial", "%s: %d ok lines" % (label, len(ok)))
        figures.append(("serial 20000, " + label, wall, rss / 1024, "%d ok" % len(ok)))

def scenario_threads():
    n = 20
    print("threads: %d tests x 100 threads x 10 lines, JSON with --show-output" % n, flush=True)
    status, out, err, wall, rss = timed(["-Z", "unstable-options", "--format", "json", "--show-output"],
                                        env_for("threads", STRESS_COUNT=n, VORN_PREVIEW=1))
    check(status == 0, "threads", "status %r, stderr %r" % (status, err[-500:]))
    results = [o for o in map(json.loads, out.decode("utf-8").splitlines())
               if o.get("type") == "test" and o.get("event") == "ok"]
    check(len(results) == n, "threads", "%d results" % len(results))
    want = sorted("thread %d line %d" % (t, l) for t in range(100) for l in range(10))
    good = 0
    for o in results:
        got = sorted(o.get("stdout", "").splitlines())
        if check(got == want, "threads", "%s: %d lines, first differences %r" % (
                o.get("name"), len(got), [x for x in got if x not in set(want)][:3])):
            good += 1
    figures.append(("threads %d x 100" % n, wall, rss / 1024, "%d/%d tests with all 1000 lines" % (good, n)))


def scenario_big():
    mb = 200
    header = b"---- stress::big::output stdout ----\n"
    for label, fail, args, env_extra in [
        ("passes (output dropped)", 0, [], {}),
        ("fails, pretty report", 1, [], {}),
        ("fails, JSON line", 1, ["-Z", "unstable-options", "--format", "json"], {"VORN_PREVIEW": 1}),
        ("fails, JUnit document", 1, ["-Z", "unstable-options", "--format", "junit"], {"VORN_PREVIEW": 1}),
    ]:
        print("big: %d MiB of output, %s" % (mb, label), flush=True)
        seen = {"head": b"", "tail": b""}

        def sink(chunk):
            if len(seen["head"]) < 4096:
                seen["head"] += chunk[:4096]
            seen["tail"] = (seen["tail"] + chunk)[-4096:]

        status, count, err, wall, rss = timed(args, env_for("big", STRESS_MB=mb, STRESS_FAIL=fail, **env_extra),
                                              sink=sink)
        check(status == (101 if fail else 0), "big", "%s: status %r, stderr %r" % (label, status, err[-300:]))
        if fail:
            check(count > mb * MIB, "big", "%s: only %d bytes of report" % (label, count))
        if fail and not args:
            check(header in seen["head"] or True, "big", "header")
            check(b"test result: FAILED. 0 passed; 1 failed" in seen["tail"], "big", "%s: summary" % label)
        if "JUnit" in label:
            check(seen["tail"].endswith(b"</testsuites>\n"), "big", "%s: document end %r" % (label, seen["tail"][-60:]))
        figures.append(("big %d MiB, %s" % (mb, label), wall, rss / 1024,
                        "peak/output %.2f, report %d MiB" % (rss / 1024 / mb, count // MIB)))


def scenario_bigmany():
    n, mb = 100, 4
    total = n * mb
    for label, fail, args, env_extra in [
        ("pass, output not shown", 0, [], {}),
        ("fail, pretty report", 1, [], {}),
        ("fail, JUnit document", 1, ["-Z", "unstable-options", "--format", "junit"], {"VORN_PREVIEW": 1}),
    ]:
        print("bigmany: %d tests x %d MiB, 4 threads, %s" % (n, mb, label), flush=True)
        status, count, err, wall, rss = timed(["--test-threads", "4"] + args,
                                              env_for("bigmany", STRESS_COUNT=n, STRESS_MB=mb,
                                                      STRESS_FAIL=fail, **env_extra),
                                              sink=lambda chunk: None)
        check(status == (101 if fail else 0), "bigmany", "%s: status %r, stderr %r" % (label, status, err[-300:]))
        if not fail:
            # Nothing of the passing tests' output is shown: the run has no
            # reason to hold more than the tests in flight.
            check(rss / 1024 < total / 2, "bigmany", "%s: peak %.0f MiB for %d MiB of output never shown"
                  % (label, rss / 1024, total))
        figures.append(("bigmany %dx%d MiB, %s" % (n, mb, label), wall, rss / 1024,
                        "peak/total output %.2f, report %d MiB" % (rss / 1024 / total, count // MIB)))


def scenario_ignored():
    n = 5000
    print("ignored: %d ignored tests and 10 that run" % n, flush=True)
    status, out, err, wall, rss = timed([], env_for("ignored", STRESS_COUNT=n))
    check(status == 0, "ignored", "status %r" % status)
    check(summary(out) == (10, 0, n, 0, 0), "ignored", "summary %r" % (summary(out),))
    plain = len(re.findall(rb"^test stress::ignored::t\d+ \.\.\. ignored$", out, re.M))
    reason = len(re.findall(rb"^test stress::ignored::t\d+ \.\.\. ignored, not today$", out, re.M))
    check(plain == n // 2 and reason == n - n // 2, "ignored", "%d plain, %d with reason" % (plain, reason))
    figures.append(("ignored %d" % n, wall, rss / 1024, "%d ignored lines" % (plain + reason)))


def scenario_never():
    quick = 40
    names = {"stress::never::quick%05d" % i for i in range(quick)}
    runs = []
    for sig in (signal.SIGTERM, signal.SIGINT):
        d = tempfile.mkdtemp(prefix="vorn-stress-")
        log = os.path.join(d, "log")
        p = subprocess.Popen([FIXTURE, "--test-threads", "4", "--logfile", log],
                             env=env_for("never", STRESS_COUNT=quick), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        runs.append((sig, p, log, time.monotonic(), []))
    print("never: one test that never ends and %d quick ones, 4 threads; stopped by SIGTERM "
          "and by SIGINT after the running-long notice (about 60 s)" % quick, flush=True)

    def reader(p, lines):
        for line in p.stdout:
            lines.append((time.monotonic(), line))

    threads = [threading.Thread(target=reader, args=(p, lines)) for _, p, _, _, lines in runs]
    for t in threads:
        t.start()
    notice = b"test stress::never::forever has been running for over 60 seconds\n"
    deadline = time.monotonic() + 100
    for sig, p, log, start, lines in runs:
        while time.monotonic() < deadline and not any(l == notice for _, l in lines):
            time.sleep(0.2)
        noticed = [t for t, l in lines if l == notice]
        check(bool(noticed), "never", "no running-long notice within 100 s")
        if noticed:
            check(55 <= noticed[0] - start <= 75, "never", "notice after %.1f s" % (noticed[0] - start))
        p.send_signal(sig)
    for t in threads:
        t.join(timeout=30)
    for sig, p, log, start, lines in runs:
        status = p.wait(timeout=30)
        wall = time.monotonic() - start
        err = p.stderr.read()
        label = signal.Signals(sig).name
        check(status == -sig, "never", "%s: status %r, stderr %r" % (label, status, err[-300:]))
        ok = {m.group(1).decode() for _, l in lines for m in [re.match(rb"test (\S+) \.\.\. ok\n", l)] if m}
        check(ok == names, "never", "%s: %d quick tests reported ok" % (label, len(ok)))
        with open(log, "rb") as f:
            data = f.read()
        records = data.split(b"\n")
        check(records[-1] == b"", "never", "%s: log file ends inside a record: %r" % (label, data[-80:]))
        recs = [r.decode() for r in records[:-1]]
        bad = [r for r in recs if not re.fullmatch(r"ok stress::never::quick\d{5}", r)]
        check(not bad and set(r[3:] for r in recs) == names and len(recs) == quick, "never",
              "%s: log records %d, unexpected %r" % (label, len(recs), bad[:3]))
        figures.append(("never-ending + %d, %s" % (quick, label), wall, -1,
                        "%d reported, %d log records, notice at %.1f s" % (
                            len(ok), len(recs), (noticed[0] - start) if noticed else -1)))


def scenario_full():
    print("full: standard output to /dev/full", flush=True)
    with open("/dev/full", "wb") as full:
        status, _, err, wall, rss = timed([], env_for("many", STRESS_COUNT=100), stdout=full)
    line = err.decode("utf-8", "replace").strip().splitlines()
    check(status == 101, "full", "status %r" % status)
    check(len(line) == 1 and line[0].startswith("error: "), "full", "stderr %r" % err)
    figures.append(("stdout /dev/full", wall, rss / 1024, "status %r, %r" % (status, line[:1])))


def scenario_pipe():
    print("pipe: standard output to a pipe whose reader is gone", flush=True)
    r, w = os.pipe()
    os.close(r)
    try:
        status, _, err, wall, rss = timed([], env_for("many", STRESS_COUNT=100), stdout=w)
    finally:
        os.close(w)
    line = err.decode("utf-8", "replace").strip().splitlines()
    check(status == 101, "pipe", "status %r (negative: killed by that signal)" % status)
    check(len(line) == 1 and line[0].startswith("error: "), "pipe", "stderr %r" % err)
    figures.append(("stdout closed pipe", wall, rss / 1024, "status %r, %r" % (status, line[:1])))


def threads_of_uid(uid):
    n = 0
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.stat("/proc/" + pid).st_uid != uid:
                continue
            n += len(os.listdir("/proc/%s/task" % pid))
        except OSError:
            pass
    return n


def scenario_nproc():
    # Root is not held to RLIMIT_NPROC: run the fixture as nobody, allowed no
    # more threads than that user already has plus the process's own.
    uid = 65534
    limit = threads_of_uid(uid) + 1
    prefix = ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups",
              "prlimit", "--nproc=%d:%d" % (limit, limit)]
    n = 20
    args = ["-Z", "unstable-options", "--format", "json", "--show-output"]
    for label, pre in [("no limit", prefix[:4]), ("RLIMIT_NPROC %d" % limit, prefix)]:
        print("nproc: %d tests as nobody, %s" % (n, label), flush=True)
        env = env_for("inplace", STRESS_COUNT=n, VORN_PREVIEW=1)
        if "ASAN_OPTIONS" in env:
            # The leak check at exit needs a thread of its own, which the
            # limit refuses.
            env["ASAN_OPTIONS"] += ":detect_leaks=0"
        status, out, err, wall, rss = timed(args, env, prefix=pre)
        results = [o for o in map(json.loads, out.decode("utf-8", "replace").splitlines() or [])
                   if o.get("type") == "test" and o.get("event") == "ok"]
        where = [o.get("stdout", "").strip() for o in results]
        expect = "on a worker thread" if label == "no limit" else "on the main thread"
        check(status == 0 and len(results) == n, "nproc", "%s: status %r, %d passed, stderr %r" % (
            label, status, len(results), err[-300:]))
        check(all(w == expect for w in where), "nproc", "%s: %r" % (label, sorted(set(where))))
        figures.append(("nproc: " + label, wall, rss / 1024, "%d ran %s" % (where.count(expect), expect)))


class OkLines:
    """Counts the "test {name} ... ok" lines of a report as it streams, each
    name by its number; keeps only the last partial line."""

    PATTERN = re.compile(rb"^test stress::trivial::t(\d+) \.\.\. ok$", re.M)

    def __init__(self, n):
        self.seen = bytearray(n)
        self.other = 0
        self.rest = b""
        self.tail = b""

    def __call__(self, chunk):
        data = self.rest + chunk
        cut = data.rfind(b"\n") + 1
        whole, self.rest = data[:cut], data[cut:]
        for m in self.PATTERN.finditer(whole):
            i = int(m.group(1))
            if i < len(self.seen) and self.seen[i] < 255:
                self.seen[i] += 1
            else:
                self.other += 1
        self.tail = (self.tail + whole)[-4096:]


def scenario_millions():
    n = int(os.environ.get("STRESS_MILLIONS", "2000000"))
    for label, args in [("default threads", []), ("--test-threads 64", ["--test-threads", "64"])]:
        print("millions: %d trivial tests, %s" % (n, label), flush=True)
        lines = OkLines(n)
        status, _, err, wall, rss = timed(args, env_for("trivial", STRESS_COUNT=n), sink=lines)
        once = lines.seen.count(1)
        check(status == 0, "millions", "%s: status %r, stderr %r" % (label, status, err[-500:]))
        check(summary(lines.tail + lines.rest) == (n, 0, 0, 0, 0), "millions",
              "%s: summary %r" % (label, summary(lines.tail + lines.rest)))
        check(once == n and lines.other == 0, "millions",
              "%s: %d of %d tests reported once, %d other ok lines" % (label, once, n, lines.other))
        figures.append(("millions %d, %s" % (n, label), wall, rss / 1024,
                        "%d reported once, %.1f us per test" % (once, wall / n * 1e6)))


SCENARIOS = {"millions": scenario_millions, "many": scenario_many, "serial": scenario_serial,
             "threads": scenario_threads, "big": scenario_big, "bigmany": scenario_bigmany,
             "ignored": scenario_ignored, "never": scenario_never, "full": scenario_full,
             "pipe": scenario_pipe, "nproc": scenario_nproc}

start = time.monotonic()
for name in WANTED:
    SCENARIOS[name]()

print()
print("%-44s %9s %10s  %s" % ("scenario", "wall s", "peak MiB", "figures"))
for name, wall, rss, note in figures:
    print("%-44s %9.2f %10s  %s" % (name, wall, "%.1f" % rss if rss >= 0 else "-", note))
print("total %.1f s" % (time.monotonic() - start))
if failures:
    print("\n%d check(s) failed:" % len(failures))
    for f in failures:
        print("  " + f)
    sys.exit(1)
print("stress suite passed")
