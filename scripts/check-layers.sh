#!/usr/bin/env bash
# Fails when a file of driver/ includes a header of a subsystem above its own.
#
# The subsystems, lowest first; each may include its own headers and those of
# the subsystems before it, never one after it:
#
#   records      plain records, constants and their inline accessors, no
#                operations: the channel block (ChannelState and the records
#                it is composed of: elements, packet headers, link counters,
#                the parameter model), laid out in one place so that every
#                layer that keeps state in it sees all of it, and the table of
#                open channels with its bounds-checked lookup. records/host
#                holds what the driver shares with its host: the request block
#                and the other host records, and the port library's functions.
#   platform     the host and the operating system: the host's service
#                callback (timers, clock, dBASE), completing a request block,
#                message box, pause, the trace log's file and time.
#   diag         the trace log, the debug output, the statistics record.
#   params       the unit-type database, point addressing, the conversions;
#                they trace their load but know nothing of the bus.
#   link         the wire both ways: frames, headers, sending, resending,
#                acknowledging, reading the port, cutting and parsing frames.
#                It hands packets up through a PacketSink it declares itself.
#   cache        elements, write chunks, the pending queue, the cache timer.
#                It reads and converts values (params) but never sends.
#   transaction  the one outstanding request per channel: the scheduler picks
#                from the cache and sends through the link, reception matches
#                replies to it and stores them in the cache, the time-out
#                resends or gives up, and the re-arm rule after a reply.
#   channel      open, start and close a channel, its settings, units, request
#                entry, cancel and flush; it starts the timers of the layers
#                below.
#   entry        Driver, command dispatch and the commands without a channel.
#   shell        the files that give Driver its exported name on each system
#                (shell/linux, shell/windows): the library's outer shell.
#
# A file's layer is the first folder of its path under driver/.
set -euo pipefail
cd "$(dirname "$0")/../driver"

order=(records platform diag params link cache transaction channel entry shell)

rank_of_layer() {
  local i
  for i in "${!order[@]}"; do
    if [ "${order[$i]}" = "$1" ]; then
      echo "$i"
      return
    fi
  done
  echo "unknown"
}

layer_of() {
  case "$1" in
    */*) echo "${1%%/*}" ;;
    *) echo unknown ;;
  esac
}

status=0
while IFS= read -r file; do
  file="${file#./}"
  from=$(layer_of "$file")
  from_rank=$(rank_of_layer "$from")
  if [ "$from_rank" = unknown ]; then
    echo "check-layers: $file: not in any layer" >&2
    status=1
    continue
  fi
  while IFS= read -r header; do
    [ -f "$header" ] || continue  # not a driver header (hostcomm/host.h of a test, say)
    to=$(layer_of "$header")
    to_rank=$(rank_of_layer "$to")
    if [ "$to_rank" = unknown ] || [ "$to_rank" -gt "$from_rank" ]; then
      echo "check-layers: $file ($from) includes $header ($to)" >&2
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find . -name '*.h' -o -name '*.cpp' | sort)

if [ "$status" -ne 0 ]; then
  echo "check-layers: allowed order, lowest first: ${order[*]}" >&2
fi
exit "$status"
