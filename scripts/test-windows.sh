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
ctest --preset win32
echo "package: $(ls build/win32/korvane-*-win32.zip)"
