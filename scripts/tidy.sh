#!/usr/bin/env bash
# Runs clang-tidy with the project's .clang-tidy over the driver, host,
# simulator and tools, using the compile commands of the linux-i686 build.
set -euo pipefail
# clang-tidy's counts of the diagnostics it suppressed in system headers are
# left out, so that a clean run prints nothing.
cd "$(dirname "$0")/.."
[ -f build/linux-i686/compile_commands.json ] || cmake --preset linux-i686 >/dev/null
# Only the files the Linux build compiles: the Windows-only sources have no
# compile command here, and clang-tidy would guess their flags.
python3 - build/linux-i686/compile_commands.json <<'PY' |
import json, os, subprocess, sys
built = {os.path.realpath(e["file"]) for e in json.load(open(sys.argv[1]))}
tracked = subprocess.run(["git", "ls-files", "driver/*.cpp", "host/*.cpp", "sim/*.cpp",
                          "tools/*.cpp"], capture_output=True, text=True, check=True).stdout
for name in tracked.split():
    if os.path.realpath(name) in built:
        print(name)
PY
  xargs -r -P "$(nproc)" -n 8 clang-tidy -p build/linux-i686 --quiet 2>&1 |
  { grep -v '^[0-9]* warnings\( and [0-9]* errors\)\? generated\.$' || true; }
