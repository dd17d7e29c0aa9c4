#!/usr/bin/env bash
# make test: configure, build and run every suite (Wine and native sanitizer builds). The
# clang build of the same code is built only, to keep it free of errors and warnings: the
# Wine suites run once, against the GCC build.
#
# The run is a list of stages; a failing stage does not stop the ones after it, except
# those that need what it failed to make (a stage that needs a failed build is skipped). It
# ends with a summary of every stage, its result and its time, and one line, PASS or FAIL;
# the exit status is non-zero when any stage failed or was skipped. Each stage's output is
# also kept in build/test-logs/<stage>.log; a build prints its output only when it fails.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
export BUILD_ROOT="$root/build"
jobs=$(nproc)
logs="$BUILD_ROOT/test-logs"
run_start=$(date +%s)

"$root/scripts/deps.sh" || exit 1
rm -rf "$logs"
mkdir -p "$logs"
source "$root/scripts/wine-env.sh"
trap wine_stop EXIT

names=() results=() times=() notes=()
declare -A result_of

duration() {
  local s=$1
  if ((s < 60)); then echo "${s} s"; else printf '%d min %02d s\n' $((s / 60)) $((s % 60)); fi
}

# stage NAME NEEDS COMMAND...: runs COMMAND unless the stage NEEDS (or - for none) did not
# pass; its output goes to the terminal and to the stage's log. After the stage,
# `note_NAME` (where defined) may print a short note for the summary from the log.
stage() {
  local name=$1 needs=$2
  shift 2
  local log="$logs/${name// /-}.log" result note="" started
  echo
  started=$(date +%s)
  if [[ $needs != - && ${result_of[$needs]:-} != pass ]]; then
    result=skipped
    note="$needs did not pass"
    echo "=== $name: skipped, as $needs did not pass"
  else
    echo "=== $name"
    "$@" 2>&1 | tee "$log"
    if [[ ${PIPESTATUS[0]} -eq 0 ]]; then result=pass; else result=FAIL; fi
    local hook="note_${name// /_}"
    if declare -F "$hook" >/dev/null; then note=$("$hook" "$log" "$result"); fi
  fi
  names+=("$name")
  results+=("$result")
  times+=("$(( $(date +%s) - started ))")
  notes+=("$note")
  result_of[$name]=$result
}

# A build: configure and build the preset; the output shows only when something failed.
build() {
  local preset=$1 out status=0
  out=$(mktemp)
  if ! cmake --preset "$preset" >"$out" 2>&1; then
    cat "$out"
    status=1
  elif ! cmake --build --preset "$preset" -j "$jobs" >"$out" 2>&1; then
    # Ninja's progress lines say nothing about what failed.
    grep -v '^\[[0-9]*/[0-9]*\] ' "$out"
    status=1
  else
    echo "built the $preset preset"
  fi
  rm -f "$out"
  return $status
}

# ctest's own verdict line, as a note: how many tests, how many failed.
ctest_note() {
  local line
  line=$(grep -aE '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1)
  [[ -n $line ]] || return 0
  local failed total
  failed=$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")
  total=$(sed -E 's/.*failed out of ([0-9]+).*/\1/' <<<"$line")
  if [[ $failed == 0 ]]; then echo "$total tests"; else echo "$failed of $total tests failed (listed above)"; fi
}

wine_suites() {
  # Into a file, never a pipe: the Wine server and its helper processes keep the output they
  # were started with for as long as they run.
  wine_start </dev/null >"$logs/wine-start.log" 2>&1
  cat "$logs/wine-start.log"
  ctest --preset mingw -j "$((jobs * 2))" ${CTEST_ARGS:-}
  local status=$?
  # scripts/wine-run.sh starts a test program again when the Wine process died before the
  # program started (or, once it had run, in the host's dynamic linker): such a start says
  # nothing about the test. Said only when it happened.
  local log="$BUILD_ROOT/mingw/Testing/Temporary/LastTest.log" repeats
  repeats=$(grep -c '^wine-run: .*starting again' "$log" 2>/dev/null || true)
  if [[ ${repeats:-0} -ne 0 ]]; then
    local programs="$repeats test programs were"
    [[ $repeats -eq 1 ]] && programs="1 test program was"
    echo "wine-run: $programs started again: the Wine process died before the program"
    echo "wine-run: started (or, after it had run, in the host's dynamic linker), which says"
    echo "wine-run: nothing about the test (see scripts/wine-run.sh):"
    grep '^wine-run: ' "$log"
  fi
  return $status
}
note_Wine_suites() {
  local counts repeats
  counts=$(ctest_note "$1")
  repeats=$(grep -c '^wine-run: .*starting again' "$BUILD_ROOT/mingw/Testing/Temporary/LastTest.log" 2>/dev/null || true)
  if [[ ${repeats:-0} -eq 1 ]]; then counts+=", 1 program started again after a lost Wine start"; fi
  if [[ ${repeats:-0} -gt 1 ]]; then counts+=", $repeats programs started again after lost Wine starts"; fi
  echo "$counts"
}

native_suites() { ctest --preset native-asan -j "$jobs" ${CTEST_ARGS:-}; }
note_native_sanitizer_suites() { ctest_note "$1"; }

# The fault-injection driver's table (assembled by its FaultTable case in the Wine suites
# once every scenario's case has passed, also when another suite failed): every scenario
# with every fallible call failed in turn.
fault_table="$BUILD_ROOT/mingw/bin/fault-table.md"
fresh_fault_table() { [[ -f $fault_table && $(stat -c %Y "$fault_table") -ge $run_start ]]; }
fault_table() {
  local table=$fault_table
  if ! fresh_fault_table; then
    echo "the fault-injection driver wrote no table in this run ($table)"
    return 1
  fi
  cat "$table"
  # Every scenario's "rules broken" column (the sixth) is 0.
  ! awk -F'|' '/^\| / && $7 ~ /^ *[0-9]+ *$/ && $7 + 0 > 0 {bad = 1} END {exit !bad}' "$table"
}
note_fault_table() {
  local table=$fault_table
  if ! fresh_fault_table; then
    echo "no table from this run"
    return 0
  fi
  local scenarios broken calls driven
  scenarios=$(awk -F'|' '/^\| / && $7 ~ /^ *[0-9]+ *$/ {n++} END {print n + 0}' "$table")
  broken=$(awk -F'|' '/^\| / && $7 ~ /^ *[0-9]+ *$/ {n += $7} END {print n + 0}' "$table")
  calls=$(grep -cE '^\| [^|]+ \| (yes|no)' "$table" || true)
  driven=$(grep -cE '^\| [^|]+ \| yes' "$table" || true)
  echo "$scenarios scenarios, $broken rules broken, $driven of $calls calls failed by a scenario"
}

note_format_check() { [[ $2 == pass ]] || echo "scripts/format.sh rewrites the files listed"; }
note_build_GCC() { [[ $2 == pass ]] || echo "what failed is above, and in its log"; }
note_build_clang() { note_build_GCC "$@"; }
note_build_native_sanitizers() { note_build_GCC "$@"; }
note_stress() { [[ $2 == pass ]] || echo "details in build/stress/"; }

# A short stress pass keeps the stress suite building and alive; it stops the Wine server
# when done.
stress() {
  STRESS_SECONDS=${STRESS_SMOKE_SECONDS:-12} STRESS_PLUGIN_ROUNDS=${STRESS_SMOKE_PLUGIN_ROUNDS:-1000} \
    STRESS_NO_BUILD=1 STRESS_BRIEF=1 "$root/scripts/stress.sh"
}
# A short fuzz pass keeps the targets building and alive.
fuzz() { FUZZ_SECONDS=${FUZZ_SMOKE_SECONDS:-3} "$root/scripts/fuzz.sh"; }
note_fuzz() { grep -aE '^fuzz: (all [0-9]+ targets passed|[0-9]+ of [0-9]+ targets FAILED)' "$1" | tail -n 1 | sed 's/^fuzz: //'; }

# The code as .clang-format has it (scripts/format.sh rewrites what differs).
stage "format check" - "$root/scripts/format.sh" --check
stage "build GCC" - build mingw
stage "build clang" - build mingw-clang
stage "build native sanitizers" - build native-asan
stage "Wine suites" "build GCC" wine_suites
stage "native sanitizer suites" "build native sanitizers" native_suites
stage "fault table" "build GCC" fault_table
stage "stress" "build GCC" stress
stage "fuzz" "build native sanitizers" fuzz

status=0
width=0
for name in "${names[@]}"; do ((${#name} > width)) && width=${#name}; done
echo
echo "=== summary (the output of each stage is in build/test-logs/)"
for i in "${!names[@]}"; do
  [[ ${results[$i]} == pass ]] || status=1
  took=$(duration "${times[$i]}")
  [[ ${results[$i]} == skipped ]] && took=-
  line=$(printf '  %-*s  %-7s  %9s' "$width" "${names[$i]}" "${results[$i]}" "$took")
  [[ -n ${notes[$i]} ]] && line+="  ${notes[$i]}"
  echo "$line"
done
printf '  %-*s  %-7s  %9s\n' "$width" "total" "" "$(duration $(( $(date +%s) - run_start )))"
if [[ $status -eq 0 ]]; then echo "PASS"; else echo "FAIL"; fi
exit $status
