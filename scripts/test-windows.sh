#!/usr/bin/env bash
# Builds the Windows library korvane.dll, the host stand-in's HostComm.dll and
# the Windows tests with mingw-w64 (i686), runs the tests under wine, and
# packages the library for hosts: build/win32/korvane-<version>-win32.zip.
# KORVANE_WITH_WINDOWS=0 skips all of it.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${KORVANE_WITH_WINDOWS:-1}" != 1 ]; then
  echo "== win32 skipped (KORVANE_WITH_WINDOWS=${KORVANE_WITH_WINDOWS})"
  exit 0
fi
bash scripts/setup.sh
echo "== win32"
cmake --preset win32 >/dev/null
cmake --build --preset win32
# A wine process that lives as long as this script, with its output going
# nowhere: the wine server and the system processes (services, the desktop)
# that the first wine process of a prefix starts stay up beside it. Started
# by the first test process instead, they would hold that test's output open,
# and CTest would wait for that test until the last one had ended.
export WINEPREFIX="$PWD/build/win32/wine" WINEDEBUG=-all
wine_quiet() {
  env -u DISPLAY -u WAYLAND_DISPLAY "WINEDLLOVERRIDES=mscoree,mshtml=" wine "$@" >/dev/null 2>&1
}
[ -d "$WINEPREFIX" ] || wine_quiet wineboot --init </dev/null
# Nothing else may hold the keeper's input open (a wine server started by
# another process would, and the keeper would never end): 3>&- below.
exec 3> >(wine_quiet cmd)
wine_quiet cmd /c exit </dev/null 3>&-
ctest --preset win32 3>&-
echo "package: $(ls build/win32/korvane-*-win32.zip)"
