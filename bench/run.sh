#!/bin/sh
# Builds every workload (in bench/out/) and measures the runner side by side
# with GoogleTest, Catch2 and doctest and the floors; prints one table of
# medians and ratios, and the targets met or missed.
#
#   bench/run.sh                 all workloads on every CPU available
#   bench/run.sh --cpus 0,1      every measured program under taskset -c 0,1
#   bench/run.sh --only w1,w2    some workloads only
#   bench/run.sh --help          every option
#
# Needs g++, cmake, and the Debian packages libgtest-dev, catch2, doctest-dev
# (bench/run.sh --install-deps installs them with apt-get).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" = "--install-deps" ]; then
  shift
  apt-get install -y libgtest-dev catch2 doctest-dev
fi
exec python3 "$here/bench.py" "$@"
