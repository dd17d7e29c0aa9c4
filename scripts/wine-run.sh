#!/usr/bin/env bash
# Runs a Windows program under Wine for CTest. Once in several hundred starts under heavy
# parallel load, a Wine process ends at once with a failure status and not a byte of
# output, before the program's own code has run (a test program always prints first).
# Such a start says nothing about the program, so it is made again, at most twice; any run
# that printed something, succeeded or took longer than two seconds counts as it is.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2 3; do
  started=$(date +%s%N)
  /usr/lib/wine/wine64 "$@" >"$out" 2>"$err"
  status=$?
  elapsed_ms=$(( ($(date +%s%N) - started) / 1000000 ))
  if [[ $status -eq 0 || -s "$out" || -s "$err" || $elapsed_ms -gt 2000 || $attempt -eq 3 ]]; then
    break
  fi
  echo "wine-run: Wine ended after ${elapsed_ms} ms with status $status and no output; starting again" >&2
done
cat "$out"
cat "$err" >&2
exit $status
