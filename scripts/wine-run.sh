#!/usr/bin/env bash
# Runs a Windows program under Wine for CTest. Under heavy parallel load a Wine start very
# rarely ends at once, before the program has run at all; such a start says nothing about
# the program, so it is made again, at most twice, and every repeat is reported on standard
# error (it shows in the test's output, and make test counts them).
#
# Only a start that provably never reached the program is repeated. Test programs announce
# themselves from a static initializer (tests/support/launch_marker.cpp) when
# AUSRVC_LAUNCH_MARKER is set, and carry the announcement's signature in their file. Wine's
# loader reports its own failures (a DLL missing, a DLL entry point failing or faulting)
# on the err+module channel, which is switched on here; they happen before any program code
# runs too, and they end the run as it is. So a run is repeated only when the program
# carries the signature, failed, made no announcement, and the loader reported nothing.
# Programs without the signature are run once, whatever happens.
#
# Once in several hundred runs under load, the Wine process itself (its Linux side) dies as
# it exits, after the program is done: glibc's dynamic linker prints "Inconsistency
# detected by ld.so" and the status is not the program's. Such a run is made again too,
# reported like a lost start; a program that fails on its own fails again.
#
# WINE_RUN_WINE names another Wine to run (the launcher's own tests use a stand-in).
set -u
wine=${WINE_RUN_WINE:-/usr/lib/wine/wine64}
signature=ausrvc-launch-marker
program=${1:-}
announces=0
if [[ -n "$program" && -f "$program" ]] && grep -qaF "$signature" "$program"; then
  announces=1
fi
export WINEDEBUG="${WINEDEBUG:--all},err+module"
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
status=0
for attempt in 1 2 3; do
  token="$$-$attempt-$RANDOM"
  AUSRVC_LAUNCH_MARKER=$token "$wine" "$@" >"$out" 2>"$err"
  status=$?
  if [[ $status -eq 0 || $announces -eq 0 || $attempt -eq 3 ]]; then break; fi
  if grep -q '^Inconsistency detected by ld.so' "$err"; then
    echo "wine-run: $program: the Wine process died in the host's dynamic linker with" \
         "status $status; starting again, attempt $((attempt + 1)) of 3" >&2
    grep '^Inconsistency detected by ld.so' "$err" | sed 's/^/wine-run:   Wine said: /' >&2
    continue
  fi
  if grep -q "^$signature $token" "$err" || grep -q 'err:module' "$err"; then break; fi
  echo "wine-run: $program: Wine ended with status $status before the program started" \
       "(no announcement, no loader error); starting again, attempt $((attempt + 1)) of 3" >&2
  sed 's/^/wine-run:   Wine said: /' "$err" | head -5 >&2
done
cat "$out"
grep -v "^$signature $token" "$err" >&2
exit $status
