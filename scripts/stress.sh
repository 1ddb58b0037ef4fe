#!/usr/bin/env bash
# The stress suite (minutes; not part of the default test command): builds
# the project's libraries in build-stress/ and the stress fixture
# (tests/stress/stress_fixture.cpp) against them, then runs the scenarios of
# tests/stress/stress.py and prints their figures.
#
#   scripts/stress.sh                 every scenario
#   scripts/stress.sh many big        some of them
#
# Needs /usr/bin/time (package time), setpriv and prlimit (util-linux); the
# thread-limit scenario runs the fixture as the user nobody, since root is
# not held to RLIMIT_NPROC.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-stress"
jobs="${JOBS:-$(nproc)}"
[ "$jobs" -gt 8 ] && jobs=8

cmake -S "$root" -B "$build" -DVORN_BUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs" --target vorn_runner >/dev/null
g++ -std=c++20 -O2 -g -Wall -Wextra -I"$root/src" "$root/tests/stress/stress_fixture.cpp" \
  "$build/libvorn_runner.a" "$build/libvorn_rt.a" $(pkg-config --libs tinfo) -ldl -pthread \
  -o "$build/stress_fixture"
chmod o+rx "$build" "$build/stress_fixture"
exec python3 "$root/tests/stress/stress.py" "$build/stress_fixture" "$@"
