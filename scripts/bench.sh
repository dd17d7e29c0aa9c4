#!/usr/bin/env bash
# make bench: the platform-free rows natively (native-release build: clang -O2, no
# sanitizers), the library's own cost over an in-process stand-in of the platform and the
# rows over the Windows platform under Wine (mingw build), then one table of every row on
# stdout and as JSON in build/bench.json, kept also as build/bench-runs/<time>.json.
# BENCH_REPETITIONS sets the repetitions per side (at least 5, default 15; rows that
# change large fixtures use fewer); BENCH_ROWS runs only the rows whose names contain it;
# BENCH_STRICT=1 makes a missed goal (or a failed row) end the run with a non-zero status.
# The table printed fits 100 columns; --wide (or BENCH_WIDE=1) prints the wide one, with the
# spreads, the goals and what each baseline is, as build/bench.json has them. The expected
# duration comes first: each row's time in the last whole run (build/bench-runs/).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
export BUILD_ROOT="$root/build"
jobs=$(nproc)
repetitions=${BENCH_REPETITIONS:-15}
rows=${BENCH_ROWS:-}
options=()
if [[ ${BENCH_STRICT:-0} == 1 ]]; then options+=(--strict); fi
if [[ ${BENCH_WIDE:-0} == 1 ]]; then options+=(--wide); fi
for arg in "$@"; do
  case "$arg" in
    --wide) options+=(--wide) ;;
    *) echo "usage: bench.sh [--wide]" >&2; exit 2 ;;
  esac
done
report="$BUILD_ROOT/native-release/bin/ausrvc_portable_bench"

# Before anything is built: from the last whole run, with the report of the last build;
# before the first, what a whole run took on the development machine (15 cores).
expect() {
  local last
  last=$(ls "$BUILD_ROOT"/bench-runs/*.json 2>/dev/null | tail -n 1 || true)
  if [[ -n $last && -x $report ]] &&
     "$report" estimate "$last" "$repetitions" "$rows" 2>/dev/null; then
    return
  fi
  if [[ -z $rows ]]; then
    echo "expected duration: about 10 minutes (a whole run on a 15-core machine), besides building"
  else
    echo "expected duration: unknown for the rows matching '$rows' until a whole run has timed them;" \
         "a whole run takes about 10 minutes"
  fi
}

expect
"$root/scripts/deps.sh"
cmake --preset native-release >/dev/null
cmake --build --preset native-release -j "$jobs"
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$jobs" --target ausrvc_bench ausrvc_inprocess_bench ausrvc-profile

portable="$BUILD_ROOT/bench-portable.tsv"
inprocess="$BUILD_ROOT/bench-inprocess.tsv"
windows="$BUILD_ROOT/bench-windows.tsv"
rm -f "$portable" "$inprocess" "$windows"
started=$(date -u +%Y-%m-%dT%H:%M:%SZ)

machine() {
  local cpu family model l2
  cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')
  family=$(grep -m1 'cpu family' /proc/cpuinfo | cut -d: -f2 | tr -d ' ')
  model=$(grep -m1 '^model\s*:' /proc/cpuinfo | cut -d: -f2 | tr -d ' ')
  l2=$(getconf LEVEL2_CACHE_SIZE 2>/dev/null || echo 0)
  echo "machine: $(nproc) cores, $cpu (family $family, model $model, $((l2 / 1024)) KiB L2 per core)," \
       "$(/usr/lib/wine/wine64 --version)"
}
load() { echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"; }
load_at_start=$(load)
echo "run started $started; $(machine); $load_at_start" >&2

status=0
echo "platform-free rows, native:" >&2
"$report" run "$portable" "$repetitions" "$rows" || status=1

source "$root/scripts/wine-env.sh"
trap wine_stop EXIT
wine_start
# The DLL and the profile tool sit beside the benchmarks.
echo "the library over the in-process stand-in, under Wine:" >&2
(cd "$BUILD_ROOT/mingw/bin" &&
  "$WINE" ausrvc_inprocess_bench.exe 'Z:'"${inprocess//\//\\}" "$repetitions" "$rows") || status=1
echo "Windows rows, under Wine:" >&2
(cd "$BUILD_ROOT/mingw/bin" &&
  "$WINE" ausrvc_bench.exe 'Z:'"${windows//\//\\}" "$repetitions" "$rows") || status=1
load_at_end=$(load)

echo "run started $started, ended $(date -u +%Y-%m-%dT%H:%M:%SZ)"
"$report" report "${options[@]}" "$BUILD_ROOT/bench.json" "$portable" "$inprocess" "$windows" ||
  status=$?
machine
echo "$load_at_start at the start, $load_at_end at the end"
echo "written: $BUILD_ROOT/bench.json"
if [[ ! " ${options[*]} " =~ " --wide " ]]; then
  echo "the wide table of this run: $report report --wide $BUILD_ROOT/bench.json" \
       "$portable $inprocess $windows"
fi
# Whole runs are kept for the ranges over several of them.
if [[ -z $rows ]]; then
  mkdir -p "$BUILD_ROOT/bench-runs"
  kept="$BUILD_ROOT/bench-runs/${started//:/}.json"
  cp "$BUILD_ROOT/bench.json" "$kept"
  echo "kept as $kept; the goal rows' ranges over runs: $report ranges $BUILD_ROOT/bench-runs/*.json"
fi
exit $status
