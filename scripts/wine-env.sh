# Sourced: the build's own Wine prefix and a persistent wineserver for the run.
#   wine_start   creates the prefix when needed, starts the server and brings the prefix's
#                settings up to date
#   wine_stop    stops the server of this prefix (never by process name)
: "${BUILD_ROOT:?}"
export WINEPREFIX="$BUILD_ROOT/wineprefix"
export HOME="${HOME:-$BUILD_ROOT}"  # Wine wants a home even where the caller has none
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree=;mshtml="
export WINEARCH=win64
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

# The prefix's settings. .ausrvc-ready holds the version a prefix has; one made before a
# setting was added (an empty file) gets the settings again, all of them being idempotent.
WINE_PREFIX_SETTINGS=2
wine_settings() {
  # The null display driver: no desktop is started, message-only windows still work.
  "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 &&
  # No debugger for a crash. Wine starts the AeDebug debugger (its own winedbg when the
  # value is absent, also with Auto 0), which keeps a crashed program waiting until CTest's
  # timeout; an empty command starts nothing, so the program ends at once with the
  # exception's code (status 5 for an access violation) after Wine's one-line report.
  "$WINE" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger \
    /d '' /f >/dev/null 2>&1 &&
  "$WINE" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto \
    /d 1 /f >/dev/null 2>&1
}

wine_start() {
  mkdir -p "$BUILD_ROOT"
  local ready="$WINEPREFIX/.ausrvc-ready"
  if [[ ! -f "$ready" ]]; then
    echo "creating Wine prefix $WINEPREFIX"
    rm -rf "$WINEPREFIX"
    "$WINE" wineboot --init >/dev/null 2>&1 || true
    "$WINESERVER" -w
    : >"$ready"  # made, with no settings yet
  fi
  "$WINESERVER" -p || true  # already running for this prefix
  # Set with the server running (a running server of an older prefix included): it keeps
  # the registry and writes it to the prefix when it stops.
  if [[ "$(cat "$ready" 2>/dev/null)" != "$WINE_PREFIX_SETTINGS" ]]; then
    if wine_settings; then
      echo "$WINE_PREFIX_SETTINGS" >"$ready"
    else
      echo "wine-env: the settings of $WINEPREFIX could not be made; tried again next time" >&2
    fi
  fi
  "$WINE" cmd /c exit >/dev/null 2>&1 || true  # warm the prefix up
}

wine_stop() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
}
