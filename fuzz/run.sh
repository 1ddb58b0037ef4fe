#!/usr/bin/env bash
# Runs every fuzz target for the given number of seconds, all at once, the
# cores shared out between them (libFuzzer's fork mode when there are at
# least two cores per target).
#
#   fuzz/run.sh 600                 ten minutes each, all targets
#   fuzz/run.sh 60 xml text         only some targets
#   FUZZ_NO_BUILD=1 fuzz/run.sh 60  skip fuzz/build.sh
#
# New inputs go to fuzz/out/corpus/<target>/ (the committed seeds in
# fuzz/corpus/<target>/ are only read), findings to fuzz/out/artifacts/<target>/,
# logs to fuzz/out/logs/<target>.log. Exits non-zero when a target found
# something; reproduce with: fuzz/out/<target> <artifact file>.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${FUZZ_OUT:-$here/out}"
seconds="${1:?usage: fuzz/run.sh <seconds> [target...]}"
shift
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(tokeniser run_options json_text format_seconds xml text writers gtest_flags gtest_init environment values)

if [ "${FUZZ_NO_BUILD:-0}" != 1 ]; then
  "$here/build.sh" || exit 1
fi

cores="${FUZZ_CORES:-$(nproc)}"
per=$((cores / ${#targets[@]}))
[ "$per" -ge 1 ] || per=1

# Leaks are checked after each input by the fuzzer itself; the check at exit
# would only see the fuzzer's own bookkeeping.
export ASAN_OPTIONS="leak_check_at_exit=0:detect_stack_use_after_return=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

mkdir -p "$out/logs"
declare -A pid
start=$(date +%s)
for t in "${targets[@]}"; do
  mkdir -p "$out/corpus/$t" "$out/artifacts/$t"
  opts=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1 -close_fd_mask=3
        -artifact_prefix="$out/artifacts/$t/")
  [ -f "$here/$t.dict" ] && opts+=(-dict="$here/$t.dict")
  [ "$per" -ge 2 ] && opts+=(-fork="$per")
  "$out/$t" "${opts[@]}" "$out/corpus/$t" "$here/corpus/$t" >"$out/logs/$t.log" 2>&1 &
  pid[$t]=$!
done

status=0
printf '%-16s %8s %14s %10s %8s %s\n' target seconds execs corpus findings status
for t in "${targets[@]}"; do
  wait "${pid[$t]}"
  rc=$?
  log="$out/logs/$t.log"
  execs=$(grep -oE '^stat::number_of_executed_units: [0-9]+' "$log" | awk '{s += $2} END {print s + 0}')
  if [ "$execs" = 0 ]; then
    execs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
  fi
  findings=$(find "$out/artifacts/$t" -type f | wc -l)
  corpus=$(find "$out/corpus/$t" -type f | wc -l)
  [ "$rc" -eq 0 ] && [ "$findings" -eq 0 ] || status=1
  printf '%-16s %8s %14s %10s %8s %s\n' "$t" "$seconds" "${execs:-?}" "$corpus" "$findings" \
    "$([ "$rc" -eq 0 ] && echo ok || echo "exit $rc")"
done
echo "wall time: $(($(date +%s) - start)) s on $cores cores ($per per target)"
if [ "$status" -ne 0 ]; then
  echo "findings: see $out/artifacts/ and $out/logs/" >&2
  grep -h -A6 'PROPERTY FAILED\|ERROR: AddressSanitizer\|runtime error' "$out"/logs/*.log | head -60 >&2
fi
exit "$status"
