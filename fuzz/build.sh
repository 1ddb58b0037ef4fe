#!/usr/bin/env bash
# Builds the fuzz targets into fuzz/out/ with the machine's clang:
# libFuzzer + AddressSanitizer + UndefinedBehaviorSanitizer.
#
# The runtime and runner sources are compiled directly (not through the
# project's CMake build, which uses g++) into one archive; each target links
# only the objects it needs from it. Needs the Debian packages clang and
# libclang-rt-14-dev (libFuzzer). clang 14 lacks the builtin that libstdc++
# 12's <source_location> needs: fuzz/compat/ stands in for that header.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
out="${FUZZ_OUT:-$here/out}"
cxx="${CXX_FUZZ:-clang++}"
command -v "$cxx" >/dev/null || { echo "fuzz/build.sh: $cxx not found (apt-get install clang libclang-rt-14-dev)" >&2; exit 1; }
jobs="${JOBS:-$(nproc)}"
[ "$jobs" -gt 8 ] && jobs=8

targets=(tokeniser run_options json_text format_seconds xml text writers gtest_flags gtest_init environment values)

# Sources of the GoogleTest front-end a target needs besides the archive
# (the front-end as a whole has a main and static state of its own).
declare -A extra=([gtest_flags]="$root/src/compat/gtest/flags.cpp"
                 [gtest_init]="$root/src/compat/gtest/arguments.cpp")

flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS
       -fsanitize=address,undefined -fno-sanitize-recover=undefined
       "-fmacro-prefix-map=$root/=" -I"$here/compat" -I"$root/src")

mkdir -p "$out/obj"
sources=("$root"/src/vorn/rt/*.cpp "$root"/src/vorn/runner/*.cpp)

compile() {  # source object
  "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link -c "$1" -o "$2"
}
export -f compile
export cxx
# Rebuild an object only when its source or a header changed since.
newest_header=$(find "$root/src" -name '*.hpp' -printf '%T@\n' | sort -n | tail -1)
pending=()
for src in "${sources[@]}"; do
  rel="${src#"$root"/src/}"
  obj="$out/obj/${rel//\//_}.o"
  if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] ||
     awk -v h="$newest_header" -v o="$(stat -c %Y "$obj")" 'BEGIN{exit !(h > o)}'; then
    pending+=("$src" "$obj")
  fi
done
if [ "${#pending[@]}" -gt 0 ]; then
  printf '%s\0' "${pending[@]}" |
    xargs -0 -n2 -P"$jobs" bash -c "$(declare -p flags); compile \"\$0\" \"\$1\""
fi
rm -f "$out/libvorn_fuzz.a"
ar rcs "$out/libvorn_fuzz.a" "$out"/obj/*.o

libs=($(pkg-config --libs tinfo) -ldl -lpthread)
for t in "${targets[@]}"; do
  more=()
  [ -n "${extra[$t]:-}" ] && more=(-I"$root/src/compat/gtest" -I"$root/src/compat/gtest/include" ${extra[$t]})
  "$cxx" "${flags[@]}" -fsanitize=fuzzer "${more[@]}" "$here/$t.cpp" "$out/libvorn_fuzz.a" "${libs[@]}" -o "$out/$t" &
done
wait_status=0
for job in $(jobs -p); do wait "$job" || wait_status=1; done
[ "$wait_status" -eq 0 ] || { echo "fuzz/build.sh: a target failed to link" >&2; exit 1; }
echo "built: ${targets[*]} in $out"
