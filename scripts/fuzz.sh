#!/usr/bin/env bash
# Builds the fuzz targets (preset linux-i686-fuzz) and runs each for half of
# SECONDS (default 60) from a copy of its seed corpus, so that the committed
# corpus stays small. Fails when the seeds do not replay cleanly or a target
# finds a crash, a leak or an input that hangs; crashing inputs are kept in
# build/linux-i686-fuzz/fuzz-artifacts/<target>/ and rerun with
#   build/linux-i686-fuzz/fuzz/fuzz_<target>_replay FILE
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
per=$((seconds / 2))
[ "$per" -ge 1 ] || per=1

cmake --preset linux-i686-fuzz >/dev/null
cmake --build --preset linux-i686-fuzz

bin=build/linux-i686-fuzz/fuzz
artifacts=build/linux-i686-fuzz/fuzz-artifacts
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
summary=""
for target in reception frames; do
  log="$work/$target.log"
  if ! "$bin/fuzz_${target}_replay" "fuzz/corpus/$target" >"$log" 2>&1; then
    echo "fuzz: the seeds of $target do not replay cleanly:"
    tail -n 40 "$log"
    status=1
    summary+=" $target=seeds-failed"
    continue
  fi

  mkdir -p "$work/$target" "$artifacts/$target"
  cp "fuzz/corpus/$target"/* "$work/$target/"
  echo "== fuzz_$target for ${per}s"
  if "$bin/fuzz_$target" -max_total_time="$per" -rss_limit_mb=2048 -max_len=8192 \
      -timeout=10 -print_final_stats=1 -artifact_prefix="$artifacts/$target/" \
      "$work/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    summary+=" $target=ok(${runs:-?} runs)"
  else
    echo "fuzz: fuzz_$target failed:"
    tail -n 60 "$log"
    ls -1 "$artifacts/$target" | sed 's/^/  kept: /'
    status=1
    summary+=" $target=FAILED"
  fi
done

if [ "$status" -eq 0 ]; then
  echo "fuzz: passed:$summary"
else
  echo "fuzz: FAILED:$summary (replay with $bin/fuzz_<target>_replay FILE)"
fi
exit "$status"
