#!/usr/bin/env bash
# The bash completion of the tools, against the programs of the build:
#   completion_test.sh COMPLETION_FILE POLL SIM DBF
# Option names come from the tool's --help; option values, kinds of port
# and sub-commands from the completion's lists.
set -euo pipefail
completion=$1 poll=$2 sim=$3 dbf=$4
[ -f /usr/share/bash-completion/bash_completion ] || {
  echo "bash-completion is not installed" >&2
  exit 1
}
failed=0
# expect "WANTED" WORD...: completing the last word gives WANTED (one line).
expect() {
  local wanted=$1
  shift
  local got
  got=$(bash -c 'source /usr/share/bash-completion/bash_completion && source "$1" && shift &&
    COMP_WORDS=("$@") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && COMP_LINE="${COMP_WORDS[*]}" &&
    COMP_POINT=${#COMP_LINE} && _korvane && printf "%s " "${COMPREPLY[@]}"' _ "$completion" "$@")
  if [ "${got% }" != "$wanted" ]; then
    echo "FAIL: completing '${*: -1}' after '${*:1:$#-1}': '${got% }', not '$wanted'" >&2
    failed=1
  fi
}
expect "--speed" "$poll" --spe
expect "csv csv-wide" "$poll" --format c
expect "text" "$poll" --format t
expect "sim sim: serial:" "$poll" --port s
expect "tcp:" "$poll" --port t
expect "0 1 2" "$poll" --trace ""
expect "dump" "$poll" --speed 0 d
expect "restore" "$poll" r
expect "drop duplicate delay" "$sim" --fault d
expect "split silent" "$sim" --fault s
expect "write" "$dbf" w
expect "dump" "$dbf" d
[ "$failed" = 0 ] && echo "ok: completion"
exit "$failed"
