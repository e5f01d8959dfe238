#!/usr/bin/env bash
# Sets up, builds and runs every test: both Linux presets (every warning an
# error), clang-tidy without a diagnostic, the Debian package unpacked and
# its tools run, a short fuzz run, and the Windows library under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
echo "== format"
bash scripts/format.sh --check
echo "== layers"
bash scripts/check-layers.sh
echo "== documentation links"
bash scripts/check-docs.sh
for preset in linux-i686 linux-i686-asan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
echo "== tidy (clang-tidy over the linux-i686 build: no diagnostic)"
bash scripts/tidy.sh
echo "== benchmarks (a few iterations each, to see that they build and run)"
build/linux-i686/bench/korvane_bench --benchmark_filter='/100$|/1000$|ScanListTransaction' \
  --benchmark_min_time=0.001 >/dev/null
build/linux-i686/bench/gateway/korvane_gateway_bench \
  --benchmark_filter='GatewaySecond/200/|PublishChanges' --benchmark_min_time=0.001 >/dev/null
echo "== package"
bash scripts/test-package.sh
if [ -f fuzz/CMakeLists.txt ]; then
  bash scripts/fuzz.sh "${KORVANE_FUZZ_SECONDS:-60}"
fi
if [ -f scripts/test-windows.sh ]; then
  bash scripts/test-windows.sh
fi
