#!/usr/bin/env bash
# make bench: build the Windows preset and run the benchmarks under Wine. Prints the
# table and writes it as JSON to build/bench.json. BENCH_REPETITIONS sets the
# repetitions per side (at least 5, default 15); BENCH_ROWS runs only the rows whose
# names contain it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
export BUILD_ROOT="$root/build"

"$root/scripts/deps.sh"
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$(nproc)" --target ausrvc_bench

source "$root/scripts/wine-env.sh"
trap wine_stop EXIT
wine_start

# The DLL sits beside the benchmark; the JSON goes beside the build.
cd "$BUILD_ROOT/mingw/bin"
"$WINE" ausrvc_bench.exe 'Z:'"${BUILD_ROOT//\//\\}"'\bench.json' "${BENCH_REPETITIONS:-15}" "${BENCH_ROWS:-}"
echo "written: $BUILD_ROOT/bench.json"
