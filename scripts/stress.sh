#!/usr/bin/env bash
# make stress: the stress, fault and bad-input suite under Wine. STRESS_SECONDS is the
# budget its scenarios share (default 180), STRESS_PLUGIN_ROUNDS the plug-in load/free
# rounds of the life-cycle scenario (default 10000). The bad-input scenario then runs once more
# with Wine's heap checking on, which must report nothing; a deliberate double free first
# shows that the checking works. Prints the figures as one table, also kept in
# build/stress.md (STRESS_BRIEF=1, as make test's short pass has it: only kept there).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
export BUILD_ROOT="$root/build"
seconds=${STRESS_SECONDS:-180}
plugin_rounds=${STRESS_PLUGIN_ROUNDS:-10000}

if [[ -z "${STRESS_NO_BUILD:-}" ]]; then
  "$root/scripts/deps.sh"
  cmake --preset mingw >/dev/null
  cmake --build --preset mingw -j "$(nproc)" --target ausrvc_stress
fi

source "$root/scripts/wine-env.sh"
trap wine_stop EXIT
wine_start

out="$BUILD_ROOT/stress"
mkdir -p "$out"
cd "$BUILD_ROOT/mingw/bin"
status=0
echo "stress: ${seconds} s, ${plugin_rounds} plug-in rounds"
"$WINE" ausrvc_stress.exe --seconds="$seconds" --plugin-rounds="$plugin_rounds" >"$out/run.txt" 2>"$out/run.err" || status=1
grep -v '^|' "$out/run.txt" | grep -E '^\[  (FAILED|     OK) |Failure|error|Expected|Which is|Value of|Actual' || true

# Windows refuses posts to a thread whose queue holds 10,000 messages; Wine never does. The
# scenarios that flood queues, stop workers and stop timers from other threads run again
# with a stand-in of that limit, low enough to be met often.
queue_limit=64
"$WINE" ausrvc_stress.exe --seconds="$seconds" --queue-limit="$queue_limit" \
  --gtest_filter='StressTest.HandOverStorm:StressTest.RefusedPosts:StressTest.CancelledLongTimers' \
  >"$out/queue-limit.txt" 2>"$out/queue-limit.err" || status=1
grep -v '^|' "$out/queue-limit.txt" | grep -E '^\[  (FAILED|     OK) |Failure|error|Expected|Which is|Value of|Actual' || true

# Wine's heap checking: first proof that it speaks up, then the bad-input scenario.
WINEDEBUG=warn+heap "$WINE" ausrvc_stress.exe --heap-self-test >/dev/null 2>"$out/heap-self-test.err" || true
self_reports=$(grep -ciE '(warn|err):heap' "$out/heap-self-test.err" || true)
WINEDEBUG=warn+heap "$WINE" ausrvc_stress.exe --gtest_filter='StressTest.BadInput' \
  >"$out/heap.txt" 2>"$out/heap.err" || status=1
heap_reports=$(grep -ciE '(warn|err):heap' "$out/heap.err" || true)
grep -iE '(warn|err):heap' "$out/heap.err" | head -20 || true
if [[ "$self_reports" -eq 0 ]]; then
  echo "stress: Wine's heap checking reported nothing for a double free; it is not working"
  status=1
fi
if [[ "$heap_reports" -ne 0 ]]; then
  echo "stress: Wine's heap checking reported $heap_reports problems in the bad-input scenario"
  status=1
fi
if ! grep -q '^\[  PASSED  \]' "$out/heap.txt"; then
  grep -E '^\[  FAILED  \]|Failure' "$out/heap.txt" || true
  status=1
fi

{
  grep '^|' "$out/run.txt"
  grep '^| [0-9]' "$out/queue-limit.txt" || true
  echo "| 5 bad input | Wine heap reports for a deliberate double free | $self_reports | above 0 |"
  echo "| 5 bad input | Wine heap reports with WINEDEBUG=warn+heap | $heap_reports | 0 |"
} >"$out/figures.md"
cp "$out/figures.md" "$BUILD_ROOT/stress.md"
if [[ -n "${STRESS_BRIEF:-}" ]]; then
  echo "stress: the figures are in $BUILD_ROOT/stress.md"
else
  echo
  cat "$out/figures.md"
  echo
fi
grep -E '^\[  (PASSED|FAILED)  \]' "$out/run.txt" || echo "stress: the run did not finish"
grep -E '^\[  (PASSED|FAILED)  \]' "$out/queue-limit.txt" || echo "stress: the queue-limit run did not finish"
[[ $status -eq 0 ]] && echo "stress: passed" || echo "stress: FAILED (details in $out)"
exit $status
