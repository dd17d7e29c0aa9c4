# Sourced: the build's own Wine prefix and a persistent wineserver for the run.
#   wine_start   creates the prefix when needed and starts the server
#   wine_stop    stops the server of this prefix (never by process name)
: "${BUILD_ROOT:?}"
export WINEPREFIX="$BUILD_ROOT/wineprefix"
export HOME="${HOME:-$BUILD_ROOT}"  # Wine wants a home even where the caller has none
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree=;mshtml="
export WINEARCH=win64
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

wine_start() {
  mkdir -p "$BUILD_ROOT"
  if [[ ! -f "$WINEPREFIX/.ausrvc-ready" ]]; then
    echo "creating Wine prefix $WINEPREFIX"
    rm -rf "$WINEPREFIX"
    "$WINE" wineboot --init >/dev/null 2>&1 || true
    "$WINESERVER" -w
    # The null display driver: no desktop is started, message-only windows still work.
    "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    "$WINESERVER" -w
    touch "$WINEPREFIX/.ausrvc-ready"
  fi
  "$WINESERVER" -p || true  # already running for this prefix
  "$WINE" cmd /c exit >/dev/null 2>&1 || true  # warm the prefix up
}

wine_stop() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
}
