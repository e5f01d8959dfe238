#!/usr/bin/env bash
# Builds the Debian package of the linux-i686 build, unpacks it into an empty
# root and runs every installed tool from there, in a working directory of
# its own, so that nothing of the source or build tree can help them: the
# driver information, the simulator with its installed example, the poller
# one-shot and with a script against that simulator, the gateway against it
# too, a dump of the installed sample database, the gateway's files and its
# systemd unit (checked by systemd-analyze, and its ExecStart line run by
# hand as an unprivileged user against that simulator, for systemd does not
# run here), each manual page and the bash completion. Then lintian checks
# the package. Prints "N passed, N failed" and exits 1 on a failure.
set -uo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
build_dir=$source_dir/build/linux-i686

[ -f "$build_dir/CMakeCache.txt" ] || cmake --preset linux-i686 >/dev/null
if ! cpack_log=$(cmake --build "$build_dir" --target package 2>&1); then
  echo "$cpack_log"
  echo "package: the package does not build"
  exit 1
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
deb=$build_dir/korvane_${version}_i386.deb

scratch=$(mktemp -d)
chmod 755 "$scratch"
sim_pid=""
gateway_pid=""
cleanup() {
  [ -n "$gateway_pid" ] && kill "$gateway_pid" 2>/dev/null && wait "$gateway_pid" 2>/dev/null
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
root=$scratch/root
work=$scratch/work
mkdir -p "$root" "$work"
dpkg -x "$deb" "$root"
bin=$root/usr/bin
examples=$root/usr/share/korvane/examples
cd "$work"

passed=0
failed=0
check() {  # NAME COMMAND...: the command succeeds
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name"
  fi
}
has() {  # FILE PATTERN: an extended regular expression matches a line of FILE
  grep -Eq -- "$2" "$1" || {
    echo "  no line matching '$2' in:"
    sed 's/^/    /' "$1"
    return 1
  }
}
run() {  # OUT COMMAND...: the command exits 0 within a minute; OUT, OUT.err
  local out=$1
  shift
  timeout 60 "$@" >"$out" 2>"$out.err" || {
    echo "  exit $? from $*:"
    sed 's/^/    /' "$out" "$out.err"
    return 1
  }
}

# Nothing installed names a folder of the tree it was built from.
no_tree_paths() {
  local hits
  hits=$(grep -rlaF -e "$source_dir" -e "$build_dir" "$root")
  [ -z "$hits" ] || {
    echo "  names $source_dir: $hits"
    return 1
  }
}
check "no build or source path in the package" no_tree_paths

# korvane-info: the driver from lib/…/korvane, the channel opened on the
# installed sample database.
info() {
  run info.out "$bin/korvane-info" &&
    has info.out "^Driver library +$root/usr/lib/i386-linux-gnu/korvane/libkorvane.so$" &&
    has info.out "^Title +Korvane" &&
    has info.out "InitChannel result 0$" &&
    has info.out "^ +0  DCB Requests"
}
check "korvane-info" info

# korvane-sim without arguments: the installed example and its database.
start_sim() {
  "$bin/korvane-sim" --no-stdin --listen 127.0.0.1:0 >sim.out 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do
    grep -q '^listening on' sim.out && break
    sleep 0.1
  done
  has sim.out "^korvane-sim: 2 units from $examples/sim.json, database $examples/korvane.dbf$" &&
    has sim.out '^listening on 127\.0\.0\.1:[0-9]+$'
}
check "korvane-sim finds its installed example" start_sim
address=$(sed -n 's/^listening on //p' sim.out)

poll_oneshot() {
  run oneshot.out "$bin/korvane-poll" --port "tcp:$address" 1:1 SP1.1 TX1.0 1:2g AB1.0:real &&
    has oneshot.out ' read 1:1 SP1\.1 number = 21\.5 ok ' &&
    has oneshot.out ' read 1:1 TX1\.0 text = Circuit North ok ' &&
    has oneshot.out ' read 1:2g AB1\.0 real = 1[6-9](\.[0-9]+)? ok ' &&
    has oneshot.out.err "^korvane-poll: host: tcp:$address: connected$"
}
check "korvane-poll one-shot against the installed simulator" poll_oneshot

poll_script() {
  run script.out "$bin/korvane-poll" --port "tcp:$address" --script "$examples/first.script" &&
    has script.out '"op":"open".*"status":"ok"' &&
    has script.out '"op":"read","unit":"1:1","point":"TX1\.0".*"value":"Circuit North"' &&
    has script.out '"op":"write","unit":"1:1","point":"SP1\.1".*"status":"ok"' &&
    has script.out '"op":"read","unit":"1:1","point":"SP1\.1","type":"real","status":"ok".*"value":21\.75' &&
    has script.out '"op":"close".*"status":"ok"' &&
    ! grep -v '"status":"ok"' script.out
}
check "korvane-poll script against the installed simulator" poll_script

# korvane-gateway: the tag list checked against the installed database, then
# the gateway against the installed simulator, its HTTP API showing the
# unit's values.
gateway_run() {
  printf 'name,unit,point,type,engineering unit,interval\nname,1:1,TX1.0,text,,1\nsp,1:1,SP1.1,real,C,1\n' \
    >tags.csv
  run gwcheck.out "$bin/korvane-gateway" --check --tags tags.csv &&
    has gwcheck.out '^tags\.csv: 2 tags, all rows right$' || return 1
  "$bin/korvane-gateway" --tags tags.csv --port "tcp:$address" --http 127.0.0.1:0 >gateway.out 2>&1 &
  local gateway_pid=$! url="" ok=1
  for _ in $(seq 300); do
    url=$(sed -n 's|^korvane-gateway: HTTP on \(http://127\.0\.0\.1:[0-9]*/\)$|\1|p' gateway.out)
    # Both tags answered: the metrics below carry the value of sp.
    [ -n "$url" ] && curl -sf "${url}api/tags/name" 2>/dev/null | grep -q '"quality":"good"' &&
      curl -sf "${url}api/tags/sp" 2>/dev/null | grep -q '"quality":"good"' && break
    sleep 0.1
  done
  curl -sf "${url}api/tags/name" >gwtag.out && has gwtag.out '"value":"Circuit North"' &&
    has gateway.out "^korvane-gateway: host: tcp:$address: connected$" &&
    curl -sf "${url}metrics" >gwmetrics.out && has gwmetrics.out '^korvane_gateway_tag_value\{tag="sp"' &&
    ok=0
  kill -TERM "$gateway_pid" && wait "$gateway_pid" || ok=1
  [ "$ok" -eq 0 ] || sed 's/^/    /' gateway.out
  return "$ok"
}
check "korvane-gateway against the installed simulator" gateway_run
# korvane-gateway: its page's files, the example tag list and settings, and
# the service unit.
gateway_files() {
  local f missing=0
  for f in usr/bin/korvane-gateway usr/lib/systemd/system/korvane-gateway@.service \
    usr/share/korvane/gateway/web/index.html usr/share/korvane/gateway/web/app.js \
    usr/share/korvane/gateway/web/style.css usr/share/korvane/examples/gateway-tags.csv \
    usr/share/korvane/examples/gateway.conf usr/share/doc/korvane/docs/korvane-gateway.md; do
    [ -f "$root/$f" ] || {
      echo "  not in the package: /$f"
      missing=1
    }
  done
  [ "$missing" -eq 0 ] &&
    run check.out "$bin/korvane-gateway" --check --tags "$examples/gateway-tags.csv" \
      --db "$examples/korvane.dbf" &&
    has check.out 'gateway-tags\.csv: [0-9]+ tags, all rows right$'
}
check "korvane-gateway's files and example tag list" gateway_files

# The unit as systemd reads it (with the program's path in the unpacked
# root): systemd-analyze verify must say nothing, or, without systemd, the
# unit must at least read as sections of key=value lines.
unit=$root/usr/lib/systemd/system/korvane-gateway@.service
unit_valid() {
  mkdir -p units
  sed "s|/usr/bin/korvane-gateway|$bin/korvane-gateway|" "$unit" >units/korvane-gateway@.service
  if command -v systemd-analyze >/dev/null; then
    systemd-analyze verify --man=no units/korvane-gateway@pkgtest.service >verify.out 2>&1 &&
      [ ! -s verify.out ] || {
      sed 's/^/    /' verify.out
      return 1
    }
  else
    ! grep -Ev '^(#.*|\[(Unit|Service|Install)\]|[A-Za-z]+=.*|)$' "$unit"
  fi &&
    has "$unit" '^ExecStart=/usr/bin/korvane-gateway --settings /etc/korvane/gateway/%i\.conf$' &&
    has "$unit" '^Restart=on-failure$' && has "$unit" '^DynamicUser=yes$' &&
    has "$unit" '^SupplementaryGroups=dialout$' && has "$unit" '^DeviceAllow=char-ttyS rw$'
}
check "korvane-gateway@.service is a valid unit" unit_valid

# The service's ExecStart line, started by hand as nobody with a settings
# file made from the installed example: the tags read from the simulator,
# the installed page and dygraphs served.
gateway_service() {
  local exec http port
  http=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  mkdir -p etc
  sed -e "s|^port = .*|port = tcp:$address|" -e "s|^http = .*|http = 127.0.0.1:$http|" \
    -e "s|/usr/share/korvane/examples|$examples|" "$examples/gateway.conf" >etc/pkgtest.conf
  exec=$(sed -n 's/^ExecStart=//p' "$unit")
  exec=${exec//\/usr\/bin/$bin}
  exec=${exec//\/etc\/korvane\/gateway/$work/etc}
  exec=${exec//%i/pkgtest}
  # shellcheck disable=SC2086 # the ExecStart line's words
  setpriv --reuid=nobody --regid=nogroup --clear-groups $exec >gateway.out 2>&1 &
  gateway_pid=$!
  port=""
  for _ in $(seq 100); do
    curl -sf "http://127.0.0.1:$http/api/tags/north_name" -o tag.json &&
      grep -q '"quality":"good"' tag.json && port=ok && break
    sleep 0.1
  done
  [ -n "$port" ] || {
    echo "  the gateway did not read north_name:"
    sed 's/^/    /' gateway.out
    return 1
  }
  has tag.json '"value":"Circuit North"' &&
    curl -sf "http://127.0.0.1:$http/api/tags/pump_overrun" -o overrun.json &&
    has overrun.json '"value":120,' &&
    curl -sf "http://127.0.0.1:$http/" -o index.html &&
    cmp index.html "$root/usr/share/korvane/gateway/web/index.html" &&
    curl -sf "http://127.0.0.1:$http/static/app.js" -o app.js &&
    cmp app.js "$root/usr/share/korvane/gateway/web/app.js" &&
    curl -sf "http://127.0.0.1:$http/static/dygraphs/dygraph.min.js" -o dygraph.js &&
    cmp dygraph.js /usr/share/javascript/dygraphs/dygraph.min.js &&
    has gateway.out "^korvane-gateway: tcp:$address open$" &&
    kill -TERM "$gateway_pid" && wait "$gateway_pid"
  local status=$?
  gateway_pid=""
  [ "$status" -eq 0 ] || {
    echo "  exit $status:"
    sed 's/^/    /' gateway.out
    return 1
  }
}
check "korvane-gateway@.service's ExecStart as nobody against the installed simulator" gateway_service

stop_sim() {
  kill -TERM "$sim_pid" && wait "$sim_pid"
  local status=$?
  sim_pid=""
  [ "$status" -eq 0 ] && has sim.out '^driver connected$' && has sim.out '^unit 1:2g: requests '
}
check "korvane-sim ends on SIGTERM with its counters" stop_sim

# korvane-dbf: the dump of the installed database written back gives the
# same records, dumped the same way.
dbf_dump() {
  run dump.out "$bin/korvane-dbf" dump "$examples/korvane.dbf" &&
    has dump.out '^# Unit-type database .*korvane\.dbf: 24 rows' &&
    run write.out "$bin/korvane-dbf" write dump.out -o again.dbf &&
    run again.out "$bin/korvane-dbf" dump again.dbf &&
    diff <(tail -n +2 dump.out) <(tail -n +2 again.out)
}
check "korvane-dbf dump of the installed sample database" dbf_dump

# Each manual page formats without a warning and describes its tool.
for tool in korvane-poll korvane-sim korvane-dbf korvane-info korvane-decode korvane-gateway; do
  man_page() {
    local page=$root/usr/share/man/man1/$1.1.gz
    MANWIDTH=80 LC_ALL=C.UTF-8 timeout 60 man --warnings -l "$page" >"man-$1.out" 2>"man-$1.err" &&
      [ ! -s "man-$1.err" ] &&
      has "man-$1.out" "^NAME" &&
      has "man-$1.out" "^ +$1 +- " &&
      has "man-$1.out" "--help" &&
      has "man-$1.out" "^EXIT STATUS" &&
      has "man-$1.out" "^EXAMPLES" &&
      has "man-$1.out" "^SEE ALSO"
  }
  check "man -l $tool.1" man_page "$tool"
done
# The poller's page: each form on a synopsis line of its own, the script
# language and the result codes; the decoder's names the dissector.
man_poll_sections() {
  has man-korvane-poll.out "^SCRIPT LANGUAGE" && has man-korvane-poll.out "^RESULT CODES" &&
    has man-korvane-poll.out "^ +korvane-poll \[OPTIONS\] --script FILE" &&
    has man-korvane-poll.out "^ +korvane-poll \[OPTIONS\] --stats" &&
    has man-korvane-decode.out "/usr/share/korvane/wireshark/korvane.lua"
}
check "man pages: synopsis lines, script language, result codes, dissector" man_poll_sections

# The completion offers the tool's own options.
completion() {
  local out
  out=$(bash -c 'source /usr/share/bash-completion/bash_completion &&
    source "$1" && COMP_WORDS=("$2" --spe) && COMP_CWORD=1 && COMP_LINE="$2 --spe" &&
    COMP_POINT=${#COMP_LINE} && _korvane && printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$root/usr/share/bash-completion/completions/korvane-poll" "$bin/korvane-poll")
  [ "$out" = "--speed" ] || {
    echo "  completion of --spe: '$out'"
    return 1
  }
}
check "bash completion of korvane-poll" completion
# And the values of options, the kinds of port and the sub-commands.
check "bash completion of option values" bash "$source_dir/tests/tools/completion_test.sh" \
  "$root/usr/share/bash-completion/completions/korvane-poll" "$bin/korvane-poll" \
  "$bin/korvane-sim" "$bin/korvane-dbf"

lintian_clean() {
  lintian --fail-on error,warning "$deb" >lintian.out 2>&1 || {
    sed 's/^/    /' lintian.out
    return 1
  }
}
check "lintian" lintian_clean

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
