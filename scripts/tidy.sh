#!/usr/bin/env bash
# Runs clang-tidy with the project's .clang-tidy over the driver, host,
# simulator and tools, using the compile commands of the linux-i686 build.
# A clean run prints nothing and exits 0; any diagnostic is printed and
# makes it exit 1 (the test command runs it). KORVANE_TIDY_JOBS limits the
# clang-tidy processes (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/linux-i686/compile_commands.json ] || cmake --preset linux-i686 >/dev/null
report=$(mktemp)
status=0
trap 'rm -f "$report" "$report.shown"' EXIT
# Only the files the Linux build compiles: the Windows-only sources have no
# compile command here, and clang-tidy would guess their flags.
python3 - build/linux-i686/compile_commands.json <<'PY' |
import json, os, subprocess, sys
built = {os.path.realpath(e["file"]) for e in json.load(open(sys.argv[1]))}
tracked = subprocess.run(["git", "ls-files", "driver/*.cpp", "host/*.cpp", "libs/*.cpp", "sim/*.cpp",
                          "tools/*.cpp"], capture_output=True, text=True, check=True).stdout
for name in tracked.split():
    if os.path.realpath(name) in built:
        print(name)
PY
  xargs -r -P "${KORVANE_TIDY_JOBS:-$(nproc)}" -n 8 clang-tidy -p build/linux-i686 --quiet \
    >"$report" 2>&1 || status=$?
# clang-tidy's counts of the diagnostics it suppressed in system headers are
# left out, so that a clean run prints nothing.
grep -v '^[0-9]* warnings\( and [0-9]* errors\)\? generated\.$' "$report" >"$report.shown" || true
if [ -s "$report.shown" ] || [ "$status" -ne 0 ]; then
  cat "$report.shown"
  echo "tidy: clang-tidy found the above (exit status $status)"
  exit 1
fi
