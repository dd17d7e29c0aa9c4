#!/usr/bin/env bash
# Runs every libFuzzer target of the native build (build/native-asan/fuzz-targets.txt) for
# FUZZ_SECONDS each (default 60), one after the other. While a target runs, a line every
# FUZZ_PROGRESS_SECONDS (default a quarter of the run, 10 to 60 s) says how long it has left
# and how many inputs it has run. Corpora live in build/fuzz-corpus/<target>. A target's log
# is kept only when it found something (a crash, a leak, a timeout, running out of memory):
# beside the input it wrote in build/fuzz-crashes, and the script says where both are.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${FUZZ_SECONDS:-60}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || (( seconds == 0 )); then
  echo "FUZZ_SECONDS must be a whole number of seconds above 0, not '$seconds'" >&2
  exit 2
fi
interval=${FUZZ_PROGRESS_SECONDS:-$(( seconds / 4 < 10 ? 10 : seconds / 4 > 60 ? 60 : seconds / 4 ))}
if ! [[ "$interval" =~ ^[0-9]+$ ]] || (( interval == 0 )); then
  echo "FUZZ_PROGRESS_SECONDS must be a whole number of seconds above 0, not '$interval'" >&2
  exit 2
fi
# One input running longer than this is a finding (libFuzzer's own default is 20 minutes).
input_timeout=${FUZZ_INPUT_TIMEOUT:-30}
build="$root/build/native-asan"
crashes="$root/build/fuzz-crashes"
running="$root/build/fuzz-running"

"$root/scripts/deps.sh"
cmake --preset native-asan >/dev/null
cmake --build --preset native-asan -j "$(nproc)"

mapfile -t targets < <(grep -v '^$' "$build/fuzz-targets.txt")
if [[ ${#targets[@]} -eq 0 ]]; then
  echo "fuzz: $build/fuzz-targets.txt lists no target" >&2
  exit 1
fi
mkdir -p "$crashes" "$running"
pid=
trap 'if [[ -n $pid ]]; then kill "$pid" 2>/dev/null || true; fi; rm -rf "$running"' EXIT

# About how many inputs a running target has run. libFuzzer reports its count
# ("#<count> ... exec/s: <rate>") only at new coverage and at each doubling, so the count of
# its latest report goes on at that report's rate from when it was written (the log's time).
executions_so_far() {
  local line count rate
  line=$({ grep -a '^#[0-9]' "$1" || true; } | tail -n 1)
  count=${line%%[!#0-9]*}
  count=${count#\#}
  rate=$(sed -n 's/.*exec\/s: \([0-9]*\).*/\1/p' <<<"$line")
  echo $(( ${count:-0} + ${rate:-0} * ($(date +%s) - $(stat -c %Y "$1")) ))
}
# A value of libFuzzer's final statistics ("stat::<name>: <value>").
final_stat() {
  { grep -a "^stat::$2:" "$1" || true; } | awk '{print $2}' | tail -n 1
}
# What kind of finding ended the run, from the sanitizer's or libFuzzer's own report.
finding() {
  local log=$1 line
  line=$(grep -am 1 -E "$report_start" "$log" || true)
  case "$line" in
    *LeakSanitizer*) echo "memory leak" ;;
    *"libFuzzer: timeout"*) echo "timeout: one input ran longer than ${input_timeout} s" ;;
    *"out-of-memory"*) echo "out of memory" ;;
    *"runtime error:"*) echo "undefined behaviour: ${line#*runtime error: }" ;;
    *AddressSanitizer*) echo "crash: ${line#*AddressSanitizer: }" ;;
    *"deadly signal"*) echo "crash or failed check (the target stopped on a signal)" ;;
    "") echo "the target exited with status $2 and reported no finding" ;;
    *) echo "${line#*ERROR: }" ;;
  esac
}
relative() { echo "${1#"$root"/}"; }
# The first line of the report, the frames in the project's own sources, its summary.
report() {
  grep -am 1 -E "$report_start" "$1" || tail -n 5 "$1"
  { grep -a -E "^ +#[0-9]+ .* $root/" "$1" || true; } | grep -v " in fuzzer::\| ($root/build/" |
    head -n 6 || true
  grep -am 1 '^SUMMARY: ' "$1" || true
}
# Where a sanitizer's or libFuzzer's report begins in a log.
report_start='^(==[0-9]+== ?)?ERROR: |runtime error: '

status=0
failed=()
progress=
(( interval < seconds )) && progress=", progress every ${interval} s"
echo "fuzz: ${#targets[@]} targets, ${seconds} s each${progress}"
for target in "${targets[@]}"; do
  corpus="$root/build/fuzz-corpus/$target"
  mkdir -p "$corpus"
  seeds="$root/fuzz/seeds/$target"
  dirs=("$corpus")
  [[ -d "$seeds" ]] && dirs+=("$seeds")
  log="$running/$target.log"
  echo "fuzz: $target: running for ${seconds} s"
  "$build/bin/$target" -max_total_time="$seconds" -timeout="$input_timeout" \
    -print_final_stats=1 -artifact_prefix="$crashes/$target-" "${dirs[@]}" >"$log" 2>&1 &
  pid=$!
  started=$SECONDS
  next=$interval
  while kill -0 "$pid" 2>/dev/null; do
    sleep 0.25
    elapsed=$((SECONDS - started))
    if (( elapsed >= next && elapsed < seconds )); then
      echo "fuzz: $target: $((seconds - elapsed)) s left, about $(executions_so_far "$log") inputs run"
      next=$((next + interval))
    fi
  done
  rc=0
  wait "$pid" || rc=$?
  pid=
  if [[ $rc -eq 0 ]]; then
    runs=$(final_stat "$log" number_of_executed_units)
    rate=$(final_stat "$log" average_exec_per_sec)
    echo "fuzz: $target: passed, ${runs:-?} inputs in $((SECONDS - started)) s" \
         "(${rate:-?} a second), corpus of $(find "$corpus" -type f | wc -l) inputs"
    rm -f "$log"
    continue
  fi
  status=1
  failed+=("$target")
  # The log goes beside the input libFuzzer wrote, or under the target's name and the time.
  input=$(grep -a 'Test unit written to ' "$log" | tail -n 1 | sed 's/.*Test unit written to //' || true)
  if [[ -n $input && -f $input ]]; then
    kept="$input.log"
  else
    input=
    kept="$crashes/$target-$(date -u +%Y%m%dT%H%M%SZ).log"
  fi
  mv "$log" "$kept"
  echo "fuzz: $target: FAILED, $(finding "$kept" "$rc")"
  if [[ -n $input ]]; then
    echo "fuzz:   the input: $(relative "$input")"
    echo "fuzz:   replay it: $(relative "$build/bin/$target") $(relative "$input")"
  fi
  echo "fuzz:   the whole log: $(relative "$kept"); in short:"
  report "$kept" | sed -e "s|$root/||g" -e 's/^/fuzz:   | /'
done
if [[ $status -eq 0 ]]; then
  echo "fuzz: all ${#targets[@]} targets passed"
else
  echo "fuzz: ${#failed[@]} of ${#targets[@]} targets FAILED: ${failed[*]}"
fi
exit $status
