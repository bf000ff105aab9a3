#!/usr/bin/env bash
# Runs a Windows test executable under Wine, in a prefix kept beside the
# Windows build (made once; parallel first runs would race, so a lock).
# Without a program it only makes the prefix (ctest's fixture does that
# before the tests that share it).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${DASHVANE_WINEPREFIX:-$here/build/wine-prefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/.dashvane-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/.dashvane-ready" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
    # No crash dialog: a crashing test is to fail, not to wait for a click.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
    wineserver -w
    touch "$WINEPREFIX/.dashvane-ready"
  fi
  exec 9>&-
fi
[ $# -gt 0 ] || exit 0
exec wine "$@"
