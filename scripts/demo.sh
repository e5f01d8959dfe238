#!/usr/bin/env bash
# The demo: sets up, builds, writes the sample korvane.dbf, starts korvane-sim
# with the example configuration on a loopback TCP port, and runs korvane-poll
# against it for about twenty seconds: a dozen points of several data types
# read in scan lists, a setpoint written and read back, an alarm event
# handled, the statistics at the end. Then it stops the simulator.
#
# On a terminal korvane-poll shows a live table; without one, plain lines.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset linux-i686 >/dev/null
cmake --build --preset linux-i686
build=build/linux-i686

echo "== the driver, loaded as a host loads it"
"$build/tools/korvane-info/korvane-info" | sed -n '2,10p'

echo "== the sample database: examples/korvane.txt -> $build/examples/korvane.dbf"
mkdir -p "$build/examples"
"$build/tools/korvane-dbf/korvane-dbf" write --quiet examples/korvane.txt -o "$build/examples/korvane.dbf"

work=$(mktemp -d)
sim=""
nudge=""
cleanup() {
  [ -z "$nudge" ] || kill "$nudge" 2>/dev/null || true
  exec 3>&- 2>/dev/null || true
  if [ -n "$sim" ]; then
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The simulator reads control commands from a pipe that this script holds.
mkfifo "$work/control"
"$build/tools/korvane-sim/korvane-sim" --config examples/sim.json --db "$build/examples/korvane.dbf" \
  --listen 127.0.0.1:0 <"$work/control" >"$work/sim.log" 2>&1 &
sim=$!
exec 3>"$work/control"
for _ in $(seq 100); do
  grep -q '^listening on ' "$work/sim.log" && break
  kill -0 "$sim" 2>/dev/null || { cat "$work/sim.log"; exit 1; }
  sleep 0.1
done
address=$(sed -n 's/^listening on //p' "$work/sim.log" | head -n 1)
[ -n "$address" ] || { cat "$work/sim.log"; exit 1; }
echo "== korvane-sim (examples/sim.json) listening on $address"

# Ten seconds in, the room setpoint of circuit 1 moves beyond its dead band
# on the controller: the unit sends an alarm event, the driver acknowledges
# it and reads the point again.
( sleep 10; echo "set 1:1 1.0.1 23.5" >&3 ) &
nudge=$!

echo "== korvane-poll: unit 1:1 writes SP1.1 = 22.5, then 20 refreshes of 14 points"
"$build/tools/korvane-poll/korvane-poll" --port "tcp:$address" --db "$build/examples/korvane.dbf" \
  --config tools/korvane-poll/examples/host.ini --alarms --scan-list --watch 1000 --count 20 \
  1:1 SP1.1:real=22.5 SP1.0:real SP1.1:real SP1.2 SP1.3 SP1.5:int AL1.0 AL1.3 AL1.4 TX1.0 TX1.1 \
  1:2g AB1.0:real AB1.1 AB1.2 TX1.0

echo "== korvane-sim stopped"
