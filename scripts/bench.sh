#!/usr/bin/env bash
# Builds the linux-i686 preset and runs the driver's benchmarks, then prints
# their table: the time of each operation for N = 100, 1,000, 10,000, 50,000
# and 100,000 cached points and its growth exponent from 1k to 10k, from 10k
# to 50k and from 10k to 100k (1.0: linear in N). Extra arguments go to the benchmark program, e.g.
#   bash scripts/bench.sh --benchmark_repetitions=3
# (with repetitions the table shows the median of each row).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=linux-i686
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target korvane_bench >/dev/null
out="build/$preset/bench/results.json"
"build/$preset/bench/korvane_bench" --benchmark_out="$out" --benchmark_out_format=json \
  --benchmark_counters_tabular=true "$@" >&2
python3 - "$out" <<'PY'
import json, math, statistics, sys
from collections import defaultdict

data = json.load(open(sys.argv[1]))
runs = defaultdict(list)
counters = defaultdict(lambda: defaultdict(list))
for b in data["benchmarks"]:
    if b.get("run_type") == "aggregate" or b.get("error_occurred"):
        continue
    parts = b["run_name"].split("/")
    name = parts[0]
    size = int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else None
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    runs[(name, size)].append(b["cpu_time"] * scale)
    for key in ("heap_bytes_per_point", "wire_share_pct", "wire_ms"):
        if key in b:
            counters[(name, size)][key].append(b[key])

sizes = [100, 1000, 10000, 50000, 100000]
names = []
for name, _ in runs:
    if name not in names:
        names.append(name)

def ms(v):
    return f"{v:.4f}" if v < 0.01 else f"{v:.3f}" if v < 10 else f"{v:.1f}"

def exponent(a, b, ratio):
    if a is None or b is None or a <= 0 or b <= 0:
        return "-"
    return f"{math.log(b / a) / math.log(ratio):.2f}"

print()
print("| operation (CPU ms) | N=100 | N=1k | N=10k | N=50k | N=100k | exp 1k→10k | exp 10k→50k "
      "| exp 10k→100k |")
print("|---|---|---|---|---|---|---|---|---|")
for name in names:
    if name in ("HeapPerPoint", "ScanListTransaction"):
        continue
    t = {n: statistics.median(runs[(name, n)]) for n in sizes if (name, n) in runs}
    cells = [ms(t[n]) if n in t else "-" for n in sizes]
    print(f"| {name} | " + " | ".join(cells) +
          f" | {exponent(t.get(1000), t.get(10000), 10)} | {exponent(t.get(10000), t.get(50000), 5)}"
          f" | {exponent(t.get(10000), t.get(100000), 10)} |")
heap = {n: statistics.median(counters[("HeapPerPoint", n)]["heap_bytes_per_point"])
        for n in sizes if ("HeapPerPoint", n) in counters}
if heap:
    print("| heap bytes per cached point beyond its value | " +
          " | ".join(f"{heap[n]:.1f}" if n in heap else "-" for n in sizes) + " | | | |")
scan = counters.get(("ScanListTransaction", None))
if scan:
    t = statistics.median(runs[("ScanListTransaction", None)])
    print()
    print(f"36-point scan-list transaction: {t * 1000:.1f} µs CPU against "
          f"{statistics.median(scan['wire_ms']):.1f} ms on the wire at 115200 baud = "
          f"{statistics.median(scan['wire_share_pct']):.4f} % of the wire time")
PY
