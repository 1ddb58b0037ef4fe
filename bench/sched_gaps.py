#!/usr/bin/env python3
"""Where a parallel run's processors go idle.

    bench/sched_gaps.py [--bucket MS] -- COMMAND [ARGS...]

Records COMMAND's scheduling with `perf sched record` (perf must be able to
trace the scheduler: root, or kernel.perf_event_paranoid <= 1), then reads
`perf sched timehist` and prints, over the span from the first to the last
run of a thread of COMMAND other than its main thread:

- the processors' idle time, in all and per bucket of MS milliseconds (the
  average number of idle processors), so that a slow first round or a
  ragged end shows;
- how much of that idle time passed while a thread of COMMAND was ready to
  run but waited for a processor (a thread placed behind a busy one while
  another processor idled);
- per kind of thread (the main thread; the runner's thread makers, by name;
  every other thread, the tests' threads among them): runs, the delay from
  wake-up to running, and for each new thread the delay before its first run.

COMMAND's own output goes to /dev/null. Environment variables (such as
BENCH_SPIN_ITERS for W2) pass through.
"""
import argparse
import collections
import os
import re
import statistics
import subprocess
import sys
import tempfile

ROW = re.compile(r'^\s*([0-9.]+)\s+\[(\d+)\]\s+(\S.*?)\[(\d+)(?:/(\d+))?\]\s+'
                 r'([0-9.]+)\s+([0-9.]+)\s+([0-9.]+)')
IDLE = re.compile(r'^\s*([0-9.]+)\s+\[(\d+)\]\s+<idle>\s+([0-9.]+)\s+([0-9.]+)\s+([0-9.]+)')


def record(command, data):
    with open(os.devnull, 'wb') as null:
        done = subprocess.run(['perf', 'sched', 'record', '-o', data, '--'] + command,
                              stdout=null, stderr=subprocess.PIPE)
    if done.returncode != 0:
        sys.exit('sched_gaps: perf sched record failed:\n' + done.stderr.decode(errors='replace'))
    text = subprocess.run(['perf', 'sched', 'timehist', '-i', data], capture_output=True,
                          text=True).stdout
    return text.splitlines()


def parse(lines, command_name):
    """Runs as (start ms, end ms, wait ms, delay ms); idle periods as (start, end)."""
    threads = collections.defaultdict(list)  # tid -> [(comm, start, end, wait, delay)]
    pid_of = {}
    idle = []
    for line in lines:
        m = IDLE.match(line)
        if m:
            end = float(m.group(1)) * 1000
            idle.append((end - float(m.group(5)), end))
            continue
        m = ROW.match(line)
        if not m:
            continue
        t, _cpu, comm, tid, pid, wait, delay, run = m.groups()
        end = float(t) * 1000
        threads[tid].append((comm, end - float(run), end, float(wait), float(delay)))
        pid_of[tid] = pid or tid  # a main thread is shown without its process
    # The command's process: the one whose main thread carries its name.
    pids = {pid_of[t] for t, rs in threads.items() if t == pid_of[t] and
            any(command_name.startswith(r[0][:15]) for r in rs)}
    if not pids:
        sys.exit('sched_gaps: no thread of the command in the record')
    pid = max(pids, key=lambda p: sum(len(threads[t]) for t in threads if pid_of[t] == p))
    mine = {t: rs for t, rs in threads.items() if pid_of[t] == pid}
    return pid, mine, idle


def kind(tid, pid, runs):
    if tid == pid:
        return 'main thread'
    if sum(1 for r in runs if r[0] == 'vorn-maker') > len(runs) // 2 and len(runs) > 20:
        return 'thread makers'
    return 'other threads'


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--bucket', type=float, default=5.0, help='ms per bucket (default 5)')
    parser.add_argument('command', nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ['--'] else args.command
    if not command:
        parser.error('no command')
    with tempfile.TemporaryDirectory() as tmp:
        lines = record(command, os.path.join(tmp, 'sched.data'))
    pid, mine, idle = parse(lines, os.path.basename(command[0]))

    others = [r for t, rs in mine.items() if t != pid for r in rs]
    if not others:
        sys.exit('sched_gaps: the command ran no thread but its main one')
    start = min(r[1] for r in others)
    end = max(r[2] for r in others)
    span = end - start
    cpus = os.cpu_count() or 1

    # Waiting to run: from a run's wake-up (or preemption) to its start.
    waiting = [(r[1] - r[4], r[1]) for rs in mine.values() for r in rs if r[4] > 0]
    events = []
    for a, b in waiting:
        events += [(a, 0, 1), (b, 0, -1)]
    buckets = [0.0] * (int(span / args.bucket) + 1)
    for a, b in idle:
        a, b = max(a, start), min(b, end)
        if b <= a:
            continue
        events += [(a, 1, 1), (b, 1, -1)]
        while a < b:
            i = int((a - start) / args.bucket)
            e = min(b, start + (i + 1) * args.bucket)
            buckets[i] += e - a
            a = e
    events.sort()
    waiters = idlers = 0
    last = None
    idle_total = idle_while_waiting = 0.0
    for t, which, step in events:
        if last is not None:
            idle_total += idlers * (t - last)
            if waiters and idlers:
                idle_while_waiting += min(waiters, idlers) * (t - last)
        if which == 0:
            waiters += step
        else:
            idlers += step
        last = t

    print(f'span {span:.1f} ms on {cpus} processors; idle {idle_total:.1f} ms '
          f'({100 * idle_total / (span * cpus):.1f} %), of it {idle_while_waiting:.1f} ms '
          f'while a thread of the command waited for a processor')
    print(f'idle processors per {args.bucket:g} ms: ' +
          ' '.join(f'{b / args.bucket:.1f}' for b in buckets))
    groups = collections.defaultdict(lambda: {'runs': [], 'first': []})
    if '-1' in mine:
        print(f'({len(mine["-1"])} runs of threads that had ended by the time perf read them '
              f'are left out below: perf no longer knows their names)')
    for tid, runs in mine.items():
        if tid == '-1':
            continue
        g = groups[kind(tid, pid, runs)]
        g['runs'] += [r[4] for r in runs]
        if tid != pid:
            g['first'].append(runs[0][4])
    for name, g in sorted(groups.items()):
        d = g['runs']
        line = (f'{name:14s} threads-runs {len(d):6d}  wake-up to run: mean {1000 * statistics.mean(d):6.1f} us'
                f'  max {max(d):6.2f} ms')
        if g['first'] and name == 'other threads':
            line += f'  first run of a new thread: mean {1000 * statistics.mean(g["first"]):6.1f} us'
        print(line)


if __name__ == '__main__':
    main()
