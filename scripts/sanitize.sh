#!/usr/bin/env bash
# Builds the project and runs its whole test suite (ctest) under
# AddressSanitizer + UndefinedBehaviorSanitizer (build-asan) and, separately,
# under ThreadSanitizer (build-tsan).
#
#   scripts/sanitize.sh            both builds
#   scripts/sanitize.sh asan       only ASan+UBSan
#   scripts/sanitize.sh tsan       only TSan
#   JOBS=2 scripts/sanitize.sh     build and test parallelism (default: nproc)
#   REMOVE_BUILD=1 scripts/sanitize.sh
#                                  remove each build directory once its tests
#                                  have run and its reports are printed (CI:
#                                  the builds then never share the disk)
#
# The builds carry line tables only (-g1): that is all a sanitizer report
# needs for its file:line frames, at half the disk of full debug info.
#
# Sanitizer reports are written to files under <build dir>/sanitizer-reports
# (not to standard error, so that the drivers that compare standard error
# byte for byte see what a user would). A run passes only when ctest passes
# AND no process of the suite left a report, whatever its exit status (a
# driver that expects a failing status would not notice one by itself).
# Suppressions live in scripts/*.supp, each with its reason.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${JOBS:-$(nproc)}"
which="${1:-all}"

case "$which" in
  all) kinds=(asan tsan) ;;
  asan | address) kinds=(asan) ;;
  tsan | thread) kinds=(tsan) ;;
  *) echo "usage: $0 [all|asan|tsan]" >&2; exit 2 ;;
esac

status=0
summary=()

run_kind() {
  local kind="$1" sanitize dir reports
  case "$kind" in
    asan) sanitize=address ;;
    tsan) sanitize=thread ;;
  esac
  dir="$root/build-$kind"
  reports="$dir/sanitizer-reports"

  echo "=== $kind: configure and build ($dir, -j$jobs)"
  local t0 t1 t2
  t0=$(date +%s)
  cmake -S "$root" -B "$dir" -DVORN_SANITIZE="$sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
  cmake --build "$dir" -j"$jobs"
  t1=$(date +%s)

  rm -rf "$reports"
  mkdir -p "$reports"
  # Options shared by every process the suite starts (the drivers pass the
  # environment on to the executables they run).
  #
  # The fatal signals are left to the runtime's own handler (handle_*=0): the
  # suite has fixtures that crash on purpose to test the crash report, which
  # a sanitizer's handler would pre-empt (and their drivers then skip). With
  # the sanitizer out of the way, that handler runs under the sanitizer's
  # checks (TSan reports a call that is not async-signal-safe in it), and a
  # crash anywhere else still fails its test, named by that report. Memory
  # errors, races and undefined behaviour are found without these handlers.
  # ASan then needs no alternate signal stack of its own either
  # (use_sigaltstack=0); with one, it unmaps whatever alternate stack a thread
  # has at its end, and the runtime gives each test thread one carved from
  # that thread's stack mapping, so ASan would punch holes into live mappings.
  local signals="handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0"
  export ASAN_OPTIONS="$signals:use_sigaltstack=0:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:halt_on_error=1:log_exe_name=1:log_path=$reports/asan"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_exe_name=1:log_path=$reports/ubsan"
  export TSAN_OPTIONS="$signals:halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp:log_exe_name=1:log_path=$reports/tsan"

  echo "=== $kind: ctest"
  local ctest_status=0
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" || ctest_status=$?
  t2=$(date +%s)
  unset ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS

  local found
  found=$(find "$reports" -type f | sort)
  if [ -n "$found" ]; then
    echo "=== $kind: sanitizer reports:"
    local f
    for f in $found; do
      echo "--- $f"
      cat "$f"
    done
  fi
  local verdict=clean
  if [ "$ctest_status" -ne 0 ] || [ -n "$found" ]; then
    verdict=FAILED
    status=1
  fi
  summary+=("$kind: $verdict (build $((t1 - t0)) s, ctest $((t2 - t1)) s, $(echo -n "$found" | grep -c . || true) report files, ctest status $ctest_status)")
  if [ "${REMOVE_BUILD:-0}" = 1 ]; then
    rm -rf "$dir"
  fi
}

for k in "${kinds[@]}"; do
  run_kind "$k"
done

echo "=== summary"
printf '%s\n' "${summary[@]}"
exit "$status"
