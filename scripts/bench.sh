#!/usr/bin/env bash
# make bench: the platform-free rows natively (native-release build: clang -O2, no
# sanitizers), the Windows rows under Wine (mingw build), then one table of every row on
# stdout and as JSON in build/bench.json. BENCH_REPETITIONS sets the repetitions per side
# (at least 5, default 15; rows that change large fixtures use fewer); BENCH_ROWS runs
# only the rows whose names contain it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
export BUILD_ROOT="$root/build"
jobs=$(nproc)
repetitions=${BENCH_REPETITIONS:-15}
rows=${BENCH_ROWS:-}

"$root/scripts/deps.sh"
cmake --preset native-release >/dev/null
cmake --build --preset native-release -j "$jobs"
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$jobs" --target ausrvc_bench ausrvc-profile

portable="$BUILD_ROOT/bench-portable.tsv"
windows="$BUILD_ROOT/bench-windows.tsv"
rm -f "$portable" "$windows"
report="$BUILD_ROOT/native-release/bin/ausrvc_portable_bench"

machine() {
  echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')," \
       "$(/usr/lib/wine/wine64 --version), load average $(cut -d' ' -f1-3 /proc/loadavg)"
}
machine >&2

echo "platform-free rows, native:" >&2
"$report" run "$portable" "$repetitions" "$rows"

source "$root/scripts/wine-env.sh"
trap wine_stop EXIT
wine_start
echo "Windows rows, under Wine:" >&2
# The DLL and the profile tool sit beside the benchmark.
(cd "$BUILD_ROOT/mingw/bin" &&
  "$WINE" ausrvc_bench.exe 'Z:'"${windows//\//\\}" "$repetitions" "$rows")

"$report" report "$BUILD_ROOT/bench.json" "$portable" "$windows"
machine
echo "written: $BUILD_ROOT/bench.json"
