#!/usr/bin/env bash
# Runs clang-tidy with the project's .clang-tidy over the driver, host,
# simulator and tools, using the compile commands of the linux-i686 build.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/linux-i686/compile_commands.json ] || cmake --preset linux-i686 >/dev/null
git ls-files 'driver/*.cpp' 'host/*.cpp' 'sim/*.cpp' 'tools/*.cpp' | grep -v '/windows/' |
  xargs -r -P "$(nproc)" -n 8 clang-tidy -p build/linux-i686 --quiet
