#!/usr/bin/env bash
# Sets up, builds the default preset, and shows the driver as a host sees
# it: its information block and the statistics of an opened channel.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset linux-i686 >/dev/null
cmake --build --preset linux-i686
./build/linux-i686/tools/korvane-info/korvane-info "$@"
