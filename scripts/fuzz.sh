#!/usr/bin/env bash
# Runs every libFuzzer target of the native build for FUZZ_SECONDS each (default 60).
# Corpora live in build/fuzz-corpus/<target>; crashes are written to build/fuzz-crashes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${FUZZ_SECONDS:-60}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || (( seconds == 0 )); then
  echo "FUZZ_SECONDS must be a whole number of seconds above 0, not '$seconds'" >&2
  exit 2
fi
build="$root/build/native-asan"

"$root/scripts/deps.sh"
cmake --preset native-asan >/dev/null
cmake --build --preset native-asan -j "$(nproc)"

mkdir -p "$root/build/fuzz-crashes"
status=0
while read -r target; do
  [[ -n "$target" ]] || continue
  corpus="$root/build/fuzz-corpus/$target"
  mkdir -p "$corpus"
  seeds="$root/fuzz/seeds/$target"
  dirs=("$corpus")
  [[ -d "$seeds" ]] && dirs+=("$seeds")
  echo "fuzz: $target for ${seconds}s"
  if ! "$build/bin/$target" -max_total_time="$seconds" -print_final_stats=0 \
       -artifact_prefix="$root/build/fuzz-crashes/$target-" "${dirs[@]}" \
       >"$root/build/fuzz-crashes/$target.log" 2>&1; then
    echo "fuzz: $target FAILED, see build/fuzz-crashes/$target.log" >&2
    tail -30 "$root/build/fuzz-crashes/$target.log" >&2
    status=1
  fi
done < "$build/fuzz-targets.txt"
exit $status
