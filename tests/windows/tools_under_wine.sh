#!/usr/bin/env bash
# The Windows tools as programs under wine, one case a run:
#   tools_under_wine.sh CASE BIN_DIR SOURCE_DIR SAMPLE_DBF LINUX_DBF_TOOL ZIP -- WINE...
# CASE: dbf, oneshot, script, tcp, serial, usage, info, version, zip. WINE... is the
# command that runs a .exe (the toolchain's emulator).
set -euo pipefail
case_name=$1 bin=$2 source=$3 sample=$4 linux_dbf=$5 zip=$6
shift 6
[ "$1" = "--" ] && shift
wine=("$@")
work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-wine-XXXXXX")
sim_pid=""
com_link=""
cleanup() {
  local status=$?
  [ -n "$com_link" ] && rm -f "$com_link"
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# run NAME.exe ARGS...: standard output in $work/out, standard error in
# $work/err, the exit status in $status; the texts without Windows line ends.
run() {
  local exe=$1
  shift
  status=0
  "${wine[@]}" "$bin/$exe.exe" "$@" >"$work/out.raw" 2>"$work/err.raw" </dev/null || status=$?
  tr -d '\r' <"$work/out.raw" >"$work/out"
  tr -d '\r' <"$work/err.raw" >"$work/err"
}
expect_status() {
  [ "$status" = "$1" ] || fail "exit status $status, not $1; out: $(cat "$work/out"); err: $(cat "$work/err")"
}
expect_line() {  # FILE TEXT: a line of FILE holds TEXT
  grep -qF -- "$2" "$1" || fail "no line with '$2' in $1: $(cat "$1")"
}

# The simulator's example line, and the sample database beside it.
cp "$sample" "$work/korvane.dbf"
cp "$source/examples/sim.json" "$work/sim.json"
cd "$work"

case "$case_name" in
  dbf)
    # korvane-dbf.exe writes the same bytes as the Linux tool, and its dump
    # gives the same rows.
    run korvane-dbf write "$source/examples/korvane.txt" -o windows.dbf
    expect_status 0
    expect_line err "wrote 24 rows to windows.dbf"
    "$linux_dbf" write --quiet "$source/examples/korvane.txt" -o linux.dbf
    cmp windows.dbf linux.dbf || fail "korvane-dbf.exe and korvane-dbf wrote different files"
    run korvane-dbf dump windows.dbf
    expect_status 0
    sed 's/windows\.dbf/DB/' out >windows.txt
    "$linux_dbf" dump linux.dbf | sed 's/linux\.dbf/DB/' >linux.txt
    diff -u linux.txt windows.txt || fail "the dumps differ"
    grep -q '^  128    4    5     3' windows.txt || fail "the dump lacks the last row"
    ;;
  oneshot)
    run korvane-poll --speed 0 --db korvane.dbf --port sim:sim.json \
      1:1 SP1.1:real=21.75 SP1.1:real TX1.0 1:2g AB1.0:real
    expect_status 0
    expect_line out "write 1:1 SP1.1 real := 21.75 ok"
    expect_line out "read 1:1 SP1.1 real = 21.75 ok"
    expect_line out "read 1:1 TX1.0 text = Circuit North ok"
    expect_line out "read 1:2g AB1.0 real = "
    [ "$(wc -l <out)" = 4 ] || fail "not four results: $(cat out)"
    ;;
  script)
    run korvane-poll --speed 0 --db korvane.dbf --port sim:sim.json \
      --script "$source/tools/korvane-poll/examples/first.script"
    expect_status 0
    ops=$(grep -o '"op":"[a-z]*"' out | tr '\n' ' ')
    [ "$ops" = '"op":"open" "op":"unit" "op":"read" "op":"read" "op":"read" "op":"sync" "op":"write" "op":"read" "op":"point" "op":"status" "op":"stats" "op":"close" ' ] ||
      fail "answers: $ops"
    [ "$(grep -c '"status":"ok"' out)" = 12 ] || fail "not every answer ok: $(cat out)"
    expect_line out '"point":"TX1.0","type":"text","flags":"s","status":"ok","result":0,"hostResult":0,"meaning":"success","ms":1000,"value":"Circuit North"'
    expect_line out '"written":"21.75"'
    ;;
  tcp)
    # korvane-sim.exe on a free loopback port, the poller against it: one
    # shot, then a script.
    "${wine[@]}" "$bin/korvane-sim.exe" --config sim.json --listen 127.0.0.1:0 --no-stdin \
      >sim.out 2>sim.err </dev/null &
    sim_pid=$!
    for _ in $(seq 600); do
      grep -q "listening on" sim.out 2>/dev/null && break
      kill -0 "$sim_pid" 2>/dev/null || fail "korvane-sim.exe ended: $(cat sim.out sim.err)"
      sleep 0.1
    done
    address=$(tr -d '\r' <sim.out | sed -n 's/^listening on //p')
    [ -n "$address" ] || fail "korvane-sim.exe does not listen: $(cat sim.out sim.err)"
    expect_line sim.out "korvane-sim: 2 units from sim.json, database"
    run korvane-poll --db korvane.dbf --port "tcp:$address" --timeout 20 1:1 SP1.1 TX1.0 1:2g AB1.0:real
    expect_status 0
    expect_line err "tcp:$address: connected"
    expect_line out "read 1:1 SP1.1 number = 21.5 ok"
    expect_line out "read 1:1 TX1.0 text = Circuit North ok"
    expect_line out "read 1:2g AB1.0 real = "
    run korvane-poll --db korvane.dbf --port "tcp:$address" --timeout 20 \
      --script "$source/tools/korvane-poll/examples/first.script"
    expect_status 0
    [ "$(grep -c '"status":"ok"' out)" = 12 ] || fail "not every answer ok: $(cat out)"
    expect_line out '"op":"read","unit":"1:1","point":"SP1.1","type":"real","status":"ok","result":0,"hostResult":0,"meaning":"success"'
    expect_line sim.out "driver connected"
    ;;
  serial)
    # The Linux simulator on a pseudo-terminal, mapped into wine's prefix as
    # COM27 (a number that needs \\.\COM27): korvane-poll.exe reads the
    # unit over it, at the settings given.
    prefix=""
    for word in "${wine[@]}"; do
      case "$word" in WINEPREFIX=*) prefix=${word#WINEPREFIX=} ;; esac
    done
    [ -n "$prefix" ] || fail "no WINEPREFIX in the emulator command: ${wine[*]}"
    "$(dirname "$linux_dbf")/../korvane-sim/korvane-sim" --config sim.json --db korvane.dbf \
      --pty --no-stdin >sim.out 2>sim.err </dev/null &
    sim_pid=$!
    for _ in $(seq 100); do
      grep -q "^pty " sim.out 2>/dev/null && break
      kill -0 "$sim_pid" 2>/dev/null || fail "korvane-sim ended: $(cat sim.out sim.err)"
      sleep 0.1
    done
    pty=$(sed -n 's/^pty //p' sim.out)
    [ -n "$pty" ] || fail "korvane-sim serves no pty: $(cat sim.out sim.err)"
    # The prefix's device manager is up before the link is made: it sets
    # the COM links up when it starts.
    "${wine[@]}" cmd /c exit </dev/null >/dev/null 2>&1
    com_link="$prefix/dosdevices/com27"
    ln -sfn "$pty" "$com_link"
    run korvane-poll --db korvane.dbf --port serial:COM27:19200-8E1 --timeout 20 \
      1:1 SP1.1:real=21.75 SP1.1:real TX1.0
    expect_status 0
    expect_line out "write 1:1 SP1.1 real := 21.75 ok"
    expect_line out "read 1:1 SP1.1 real = 21.75 ok"
    expect_line out "read 1:1 TX1.0 text = Circuit North ok"
    # The adapter pulled and put back: the simulator ends (the pty's far end
    # closes) and a new one takes COM27; the watch goes on reading.
    "${wine[@]}" "$bin/korvane-poll.exe" --db korvane.dbf --port serial:COM27 \
      --port-set RECONNECT_MS=200 --timeout 30 --watch 1000 --count 20 1:1 SP1.0 \
      </dev/null >watch.raw 2>watch.err &
    poll_pid=$!
    wait_for() {  # FILE TEXT: until a line of FILE holds TEXT
      for _ in $(seq 300); do
        tr -d '\r' <"$1" | grep -qF -- "$2" && return 0
        kill -0 "$poll_pid" 2>/dev/null || break
        sleep 0.1
      done
      fail "no '$2' in $1: $(tr -d '\r' <"$1")"
    }
    wait_for watch.raw "read 1:1 SP1.0 number = "
    kill "$sim_pid"
    wait "$sim_pid" 2>/dev/null || true
    wait_for watch.err "serial:COM27:9600-8N1: line lost ("
    "$(dirname "$linux_dbf")/../korvane-sim/korvane-sim" --config sim.json --db korvane.dbf \
      --pty --no-stdin >sim2.out 2>sim2.err </dev/null &
    sim_pid=$!
    for _ in $(seq 100); do
      grep -q "^pty " sim2.out 2>/dev/null && break
      sleep 0.1
    done
    ln -sfn "$(sed -n 's/^pty //p' sim2.out)" "$com_link"
    wait_for watch.err "serial:COM27:9600-8N1: line open again"
    reads=$(tr -d '\r' <watch.raw | grep -c "read 1:1 SP1.0 number = .* ok" || true)
    wait "$poll_pid" || fail "the watch ended with status $?: $(tr -d '\r' <watch.err)"
    after=$(tr -d '\r' <watch.raw | grep -c "read 1:1 SP1.0 number = .* ok" || true)
    [ "$after" -gt "$reads" ] || fail "no reading after the line came back: $(tr -d '\r' <watch.raw)"
    # A COM port that is not there is said so, with its device name.
    run korvane-poll --db korvane.dbf --port serial:COM31 1:1 SP1.1
    expect_status 3
    expect_line err 'cannot open \\.\COM31'
    expect_line out "open failed result 259 (port error: the device or connection could not be opened)"
    ;;
  usage)
    run korvane-poll --bogus 1:1
    expect_status 2
    expect_line err "korvane-poll: unknown option --bogus"
    run korvane-sim --pty
    expect_status 2
    expect_line err "korvane-sim: --pty: Windows has no pseudo-terminals"
    run korvane-dbf dump
    expect_status 2
    expect_line err "korvane-dbf: DATABASE is required"
    run korvane-info --driver
    expect_status 2
    expect_line err "korvane-info: --driver needs a value: PATH"
    for tool in korvane-poll korvane-sim korvane-dbf korvane-info; do
      run $tool --version
      expect_status 0
      expect_line out "$tool (korvane) "
      run $tool --help
      expect_status 0
      expect_line out "Usage: $tool "
    done
    ;;
  info)
    run korvane-info --bin .
    expect_status 0
    expect_line out "korvane.dll"
    expect_line out "Title              Korvane QTR/Virdal driver, Version 2.06"
    expect_line out ", InitChannel result 0"
    expect_line out "DCB Requests"
    ;;
  version)
    # The version resource: its texts are UTF-16 in the DLL.
    version=$(sed -n 's/^project(korvane VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
    strings -e l "$bin/korvane.dll" >strings.txt
    for text in VS_VERSION_INFO FileVersion ProductVersion "$version" korvane.dll \
        "Korvane field-bus driver for SCADA I/O servers"; do
      expect_line strings.txt "$text"
    done
    ;;
  zip)
    # The package unpacked: every file there, every checksum right, and the
    # tools run from it.
    mkdir unpacked
    (cd unpacked && unzip -q "$zip")
    dir=$(echo unpacked/korvane-*-win32)
    for f in korvane.dll HostComm.dll korvane-poll.exe korvane-sim.exe korvane-dbf.exe \
        korvane-info.exe korvane-decode.exe korvane.lua korvane.dbf korvane.txt korvane.ini \
        sim.json first.script INSTALL.txt RELEASE-NOTES.txt SHA256SUMS.txt; do
      [ -f "$dir/$f" ] || fail "$f missing from the package"
    done
    (cd "$dir" && tr -d '\r' <SHA256SUMS.txt | sha256sum --check --strict --quiet) ||
      fail "a checksum does not match"
    [ "$(tr -d '\r' <"$dir/SHA256SUMS.txt" | wc -l)" = 15 ] || fail "not 15 checksums"
    cmp "$dir/korvane.lua" "$source/contrib/wireshark/korvane.lua" ||
      fail "korvane.lua is not the dissector of the source tree"
    grep -q $'\r$' "$dir/INSTALL.txt" || fail "INSTALL.txt has no Windows line ends"
    bin=$dir
    run korvane-info --bin .
    expect_status 0
    expect_line out ", InitChannel result 0"
    run korvane-poll --speed 0 --db "$dir/korvane.dbf" --port "sim:$dir/sim.json" 1:1 TX1.0 \
      --pcap poll.pcap
    expect_status 0
    expect_line out "read 1:1 TX1.0 text = Circuit North ok"
    # korvane-decode.exe from the package: the poller's capture, hex as
    # tshark prints a TCP payload, and a pcapng file, which this build
    # (without libpcap) refuses with its reason.
    run korvane-decode --db "$dir/korvane.dbf" poll.pcap
    expect_status 0
    expect_line out " out read unit block 0:10 -> 1:1"
    expect_line out " in  read reply 1:1"
    expect_line out "TX1.0 = \"Circuit North\""
    printf '101f061610101017\n' >acks.txt
    run korvane-decode acks.txt
    expect_status 0
    [ "$(cat out)" = "link ack seq 22" ] || fail "hex: $(cat out)"
    printf '\x0a\x0d\x0d\x0a\x1c\x00\x00\x00' >cut.pcapng
    run korvane-decode cut.pcapng
    expect_status 1
    expect_line err "korvane-decode: pcapng files are not read by this build (it has no libpcap)"
    run korvane-decode --help
    expect_status 0
    expect_line out "This build has no libpcap: it reads captures in pcap, not in pcapng"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
