#!/usr/bin/env bash
# The stress suite (minutes; not part of the default test command): builds
# the project's libraries in build-stress/ and the stress fixture
# (tests/stress/stress_fixture.cpp) against them, then runs the scenarios of
# tests/stress/stress.py and prints their figures.
#
#   scripts/stress.sh                 every scenario
#   scripts/stress.sh many big        some of them
#   VORN_SANITIZE=thread scripts/stress.sh threads many
#                                     the same under ThreadSanitizer (or
#                                     "address": ASan+UBSan); its checks hold,
#                                     its memory figures do not mean much
#
# Needs /usr/bin/time (package time), setpriv and prlimit (util-linux); the
# thread-limit scenario runs the fixture as the user nobody, since root is
# not held to RLIMIT_NPROC.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
sanitize="${VORN_SANITIZE:-}"
build="$root/build-stress${sanitize:+-$sanitize}"
jobs="${JOBS:-$(nproc)}"
[ "$jobs" -gt 8 ] && jobs=8
flags=()
case "$sanitize" in
  "") ;;
  address) flags=(-fsanitize=address,undefined -fno-sanitize-recover=undefined) ;;
  thread) flags=(-fsanitize=thread) ;;
  *) echo "VORN_SANITIZE must be empty, address or thread" >&2; exit 2 ;;
esac

cmake -S "$root" -B "$build" -DVORN_BUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORN_SANITIZE="$sanitize" >/dev/null
cmake --build "$build" -j"$jobs" --target vorn_runner >/dev/null
g++ -std=c++20 -O2 -g -Wall -Wextra "${flags[@]}" -I"$root/src" "$root/tests/stress/stress_fixture.cpp" \
  "$build/libvorn_runner.a" "$build/libvorn_rt.a" $(pkg-config --libs tinfo) -ldl -pthread \
  -o "$build/stress_fixture"
chmod o+rx "$build" "$build/stress_fixture"
# A sanitizer report ends the process with a status of its own, which the
# checks see as a wrong status. Fatal signals and alternate signal stacks are
# left to the runtime, as in scripts/sanitize.sh (see there why).
signals="handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0"
export ASAN_OPTIONS="${ASAN_OPTIONS:-$signals:use_sigaltstack=0:detect_leaks=1:halt_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-$signals:halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp}"
exec python3 "$root/tests/stress/stress.py" "$build/stress_fixture" "$@"
