#!/usr/bin/env bash
# make test: configure, build and run every suite (Wine and native sanitizer builds). The
# clang build of the same code is built only, to keep it free of errors and warnings: the
# Wine suites run once, against the GCC build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
export BUILD_ROOT="$root/build"
jobs=$(nproc)

"$root/scripts/deps.sh"

cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$jobs"
cmake --preset mingw-clang >/dev/null
cmake --build --preset mingw-clang -j "$jobs"
cmake --preset native-asan >/dev/null
cmake --build --preset native-asan -j "$jobs"

source "$root/scripts/wine-env.sh"
trap wine_stop EXIT
wine_start

status=0
# The code as .clang-format has it (scripts/format.sh rewrites what differs).
"$root/scripts/format.sh" --check || status=1
ctest --preset mingw -j "$((jobs * 2))" ${CTEST_ARGS:-} || status=1
# Every Wine start that scripts/wine-run.sh made again, from the output of every test.
log="$BUILD_ROOT/mingw/Testing/Temporary/LastTest.log"
repeats=$(grep -c '^wine-run: .*starting again' "$log" 2>/dev/null || true)
echo "wine-run: ${repeats:-0} lost Wine starts made again"
if [[ ${repeats:-0} -ne 0 ]]; then grep '^wine-run: ' "$log"; fi
# The fault-injection driver's table: every scenario with every fallible call failed in turn.
if [[ -f "$BUILD_ROOT/mingw/bin/fault-table.md" ]]; then
  echo "fault injection:"
  cat "$BUILD_ROOT/mingw/bin/fault-table.md"
fi
ctest --preset native-asan -j "$jobs" ${CTEST_ARGS:-} || status=1
# A short stress pass keeps the stress suite building and alive; it stops the Wine server
# when done.
STRESS_SECONDS=${STRESS_SMOKE_SECONDS:-12} STRESS_PLUGIN_ROUNDS=${STRESS_SMOKE_PLUGIN_ROUNDS:-1000} \
  STRESS_NO_BUILD=1 "$root/scripts/stress.sh" || status=1
# A short fuzz pass keeps the targets building and alive.
FUZZ_SECONDS=${FUZZ_SMOKE_SECONDS:-3} "$root/scripts/fuzz.sh" || status=1
exit $status
