#!/usr/bin/env bash
# LauncherTest.<case>: runs scripts/wine-run.sh on a probe program through a stand-in for
# Wine that counts its starts and can lose the first ones (ending at once with status 1
# and no output, before the program runs, as a lost Wine start does), and checks the
# launcher's status, the number of starts, the repeats it reported and what it passed on,
# and for a crash, how long it took.
#   launcher_test.sh CASE LAUNCHER BIN_DIR
set -u
case=$1 launcher=$2 bin=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/wine" <<'STANDIN'
#!/usr/bin/env bash
n=$(( $(cat "$LAUNCHER_TEST_STARTS" 2>/dev/null || echo 0) + 1 ))
echo "$n" >"$LAUNCHER_TEST_STARTS"
(( n <= ${LAUNCHER_TEST_LOSE:-0} )) && exit 1
if (( n <= ${LAUNCHER_TEST_DIE_AT_EXIT:-0} )); then
  # The program runs, then the Wine process dies in the host's dynamic linker.
  /usr/lib/wine/wine64 "$@"
  echo "Inconsistency detected by ld.so: dl-fini.c: 87: _dl_fini: Assertion \`ns != LM_ID_BASE || i == nloaded' failed!" >&2
  exit 127
fi
exec /usr/lib/wine/wine64 "$@"
STANDIN
chmod +x "$work/wine"
export WINE_RUN_WINE="$work/wine" LAUNCHER_TEST_STARTS="$work/starts"

status=0 starts=0 took=0
# Bounded well below CTest's limit, so that a run that hangs fails here and says so.
run() {
  rm -f "$work/starts"
  local start=$(date +%s%N)
  timeout 90 "$launcher" "$@" >"$work/out" 2>"$work/err"
  status=$?
  took=$(( ($(date +%s%N) - start) / 1000000 ))
  starts=$(cat "$work/starts" 2>/dev/null || echo 0)
}
fail() {
  echo "FAILED ($case): $*"
  echo "--- standard output"; cat "$work/out"
  echo "--- standard error"; cat "$work/err"
  exit 1
}
# expect STATUS STARTS REPEATS_REPORTED
expect() {
  [[ $status -eq $1 ]] || fail "status $status, expected $1"
  [[ $starts -eq $2 ]] || fail "$starts starts of Wine, expected $2"
  local repeats
  repeats=$(grep -c '^wine-run: .*starting again' "$work/err")
  [[ $repeats -eq $3 ]] || fail "$repeats repeats reported, expected $3"
  if grep -q 'ausrvc-launch-marker' "$work/out" "$work/err"; then
    fail "the program's announcement was passed on"
  fi
}
said() { grep -q "$2" "$work/$1" || fail "expected '$2' on $1"; }
# quick SECONDS: the run took less (a crash that waits for a debugger takes until a timeout).
quick() { (( took < $1 * 1000 )) || fail "took $took ms, expected less than $1 s"; }

case "$case" in
  ProgramThatFailsAfterStartingRunsOnce)
    # Also with the statuses of a missing DLL (53) and a failed DLL entry (66).
    for code in 3 53 66; do
      run "$bin/launcher_probe.exe" "$code"
      expect "$code" 1 0
      said out 'probe ran'
    done ;;
  MissingDllFailsAndIsNotRepeated)
    run "$bin/launcher_probe_missing_dll.exe"
    expect 53 1 0
    said err 'launcher_absent_dll.dll.*not found' ;;
  FailingDllEntryFailsAndIsNotRepeated)
    LAUNCHER_DLL_FAILS=1 run "$bin/launcher_probe_with_dll.exe"
    expect 66 1 0
    said err 'failed to initialize' ;;
  LostWineStartIsRepeatedAndReported)
    LAUNCHER_TEST_LOSE=1 run "$bin/launcher_probe.exe" 0
    expect 0 2 1
    said out 'probe ran' ;;
  StartLostThreeTimesFailsAfterTwoRepeats)
    LAUNCHER_TEST_LOSE=3 run "$bin/launcher_probe.exe" 0
    expect 1 3 2 ;;
  WineDyingAtExitIsRepeatedAndReported)
    LAUNCHER_TEST_DIE_AT_EXIT=1 run "$bin/launcher_probe.exe" 0
    expect 0 2 1
    said err 'dynamic linker'
    # A program that fails on its own fails again, with its own status.
    LAUNCHER_TEST_DIE_AT_EXIT=1 run "$bin/launcher_probe.exe" 3
    expect 3 2 1 ;;
  CrashEndsAtOnceAndSaysWhy)
    # A test program's crash: the launch marker's unhandled-exception filter reports the
    # exception and ends the program with status 70, at once.
    run "$bin/launcher_probe.exe" crash
    expect 70 1 0
    said out 'probe ran'
    said err 'test program crashed: exception 0xC0000005 at [0-9A-Fa-f]* (module at '
    said err ', writing 0000000000000000; ending with exit code 70$'
    quick 20 ;;
  CrashWithoutTheFilterEndsAtOnce)
    # Any other program's crash: the prefix names no debugger (scripts/wine-env.sh), so
    # Wine ends the program after its own report, with the exception's code (0xC0000005,
    # status 5).
    run "$bin/launcher_plain.exe" crash
    expect 5 1 0
    said err 'Unhandled page fault on write access to 0000000000000000'
    quick 20 ;;
  ProgramWithoutAnnouncementRunsOnce)
    LAUNCHER_TEST_LOSE=1 run "$bin/launcher_plain.exe" 0
    expect 1 1 0 ;;
  *)
    fail "no such case" ;;
esac
echo "passed: $case"
