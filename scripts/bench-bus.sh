#!/usr/bin/env bash
# Builds the linux-i686 preset and runs the bus benchmark: the driver and the
# simulator on a line paced at 115200 and 9600 baud with a 2 ms unit
# turnaround, in virtual time, 1,000 and 10,000 scan-list points, with the
# default settings and with PollInterval=0 AnswerOnReply=1. Prints the table
# of docs/performance.md ("Bus pacing"). The whole matrix takes about a
# second of wall time: the line's time is virtual.
#   bash scripts/bench-bus.sh            # the table
#   bash scripts/bench-bus.sh --smoke    # 80 points, to see that it runs
# Other arguments go to the benchmark program.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=linux-i686
filter='BusPacing/'
if [[ "${1:-}" == "--smoke" ]]; then
  filter='BusPacingSmoke'
  shift
fi
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target korvane_bus_bench >/dev/null
out="build/$preset/bench/bus/results.json"
"build/$preset/bench/bus/korvane_bus_bench" --benchmark_filter="$filter" \
  --benchmark_out="$out" --benchmark_out_format=json "$@" >/dev/null 2>&1
python3 - "$out" <<'PY'
import json, sys

data = json.load(open(sys.argv[1]))
print("| points | baud | settings | full refresh | wire's bound | ratio | requests | "
      "cache-miss read (mean) | its wire round trip + turnaround | ratio (mean, worst of 10) |")
print("|---|---|---|---|---|---|---|---|---|---|")

def ms(v):
    return f"{v / 1000:,.2f} s" if v >= 10000 else f"{v:,.1f} ms"

for b in data["benchmarks"]:
    if b.get("error_occurred"):
        print(f"| {b['run_name']} | error: {b.get('error_message', '?')} |")
        continue
    parts = dict(p.split(":") for p in b["run_name"].split("/")[1:] if ":" in p)
    settings = "PollInterval=0, AnswerOnReply=1" if parts.get("fast") == "1" else "defaults"
    print(f"| {int(parts['points']):,} | {int(parts['baud']):,} | {settings} "
          f"| {ms(b['refresh_ms'])} | {ms(b['refresh_bound_ms'])} | {b['refresh_ratio']:.2f} "
          f"| {b['requests']:.0f} | {ms(b['miss_ms'])} | {ms(b['miss_wire_ms'])} "
          f"| {b['miss_ratio']:.2f}, {b['miss_worst_ratio']:.2f} |")
PY
