#!/usr/bin/env bash
# Builds the fuzz targets (preset linux-i686-fuzz) and runs them.
#
#   scripts/fuzz.sh [SECONDS]
#       Replays every file of every committed corpus (fuzz/corpus/<target>),
#       then fuzzes each target for its share of SECONDS (default 60, at
#       least 2 s a target) from a copy of its corpus, so that the committed
#       corpus stays as it is. This is the run of the test command.
#   scripts/fuzz.sh --speed SECONDS [--targets "A B ..."]
#       Runs each target alone on one core for SECONDS from a copy of its
#       corpus and prints its executions per second (-print_final_stats=1).
#   scripts/fuzz.sh --campaign HOURS [--jobs N] [--targets "A B ..."]
#       Fuzzes the targets one after another, each for its share of HOURS,
#       in fork mode with N jobs (default: every core), keeps going after a
#       failing input, merges the inputs that add coverage into
#       fuzz/corpus/<target> and prints runs, coverage, features and the
#       failing inputs of every kind (crash, leak, timeout, OOM) per target.
#
# Every mode fails when seeds do not replay cleanly or a target finds a
# crash, a leak, an input that hangs or one that runs out of memory. The
# failing inputs are kept in build/linux-i686-fuzz/fuzz-artifacts/<target>/
# (crash-*, leak-*, timeout-*, oom-*) and rerun alone with
#   build/linux-i686-fuzz/fuzz/fuzz_<target>_replay FILE
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# Every target with the longest input it takes (the receive buffer is 4 KiB).
targets_all="reception frames database config requests sequence sim_decoder script"
# The run of the test command starts every target from one seed, so that a
# run does not differ from one commit to the next by chance. Campaigns and
# speed runs draw their seeds as libFuzzer does.
short_run_args() {
  echo "-seed=1"
}
max_len_of() {
  case "$1" in
    reception) echo 4608 ;;
    database) echo 4096 ;;
    *) echo 2048 ;;
  esac
}

campaign_hours=""
speed_seconds=""
jobs=$(nproc)
targets=$targets_all
seconds=60
while [ $# -gt 0 ]; do
  case "$1" in
    --campaign) campaign_hours=$2; shift 2 ;;
    --speed) speed_seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --targets) targets=$2; shift 2 ;;
    -h|--help) sed -n '2,24p' "$0"; exit 0 ;;
    *) seconds=$1; shift ;;
  esac
done

cmake --preset linux-i686-fuzz >/dev/null
cmake --build --preset linux-i686-fuzz

bin=$root/build/linux-i686-fuzz/fuzz
artifacts=$root/build/linux-i686-fuzz/fuzz-artifacts
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The targets run in a directory of their own: a configuration with
# TraceToLogFile=1 writes its trace log into the working directory.
cd "$work"

dict_args() {
  local dict=$root/fuzz/dict/$1.dict
  [ -f "$dict" ] && echo "-dict=$dict"
  return 0
}

# The figures of the last status line of a libFuzzer log: runs, cov, ft.
figures() {
  local line
  line=$(grep -E '^#[0-9]+' "$1" | tail -n 1 || true)
  local runs cov ft
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$1" | tail -n 1)
  [ -n "$runs" ] || runs=$(echo "$line" | sed -n 's/^#\([0-9]*\).*/\1/p')
  cov=$(echo "$line" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
  ft=$(echo "$line" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
  echo "runs=${runs:-?} cov=${cov:-?} ft=${ft:-?}"
}

# The failing inputs of one run of a target, by kind: the artifacts written
# after the marker file, and, in fork mode, libFuzzer's own count of OOMs,
# time-outs and crashes of its status lines (a kind counts the larger of the
# two). Prints "crash=N leak=N timeout=N oom=N".
failures() {
  local dir=$1 marker=$2 log=$3 kind n counted
  local line
  line=$(grep -E 'oom/timeout/crash: [0-9]+/[0-9]+/[0-9]+' "$log" | tail -n 1 || true)
  local out=""
  for kind in crash leak timeout oom; do
    n=$(find "$dir" -maxdepth 1 -type f -name "$kind-*" -newer "$marker" | wc -l)
    counted=0
    case $kind in
      oom) counted=$(echo "$line" | sed -n 's|.* oom/timeout/crash: \([0-9]*\)/.*|\1|p') ;;
      timeout) counted=$(echo "$line" | sed -n 's|.* oom/timeout/crash: [0-9]*/\([0-9]*\)/.*|\1|p') ;;
      crash) counted=$(echo "$line" | sed -n 's|.* oom/timeout/crash: [0-9]*/[0-9]*/\([0-9]*\).*|\1|p') ;;
    esac
    [ "${counted:-0}" -gt "$n" ] && n=$counted
    out+="$kind=$n "
  done
  echo "${out% }"
}

# Whether a failures() line counts any failing input.
any_failure() {
  echo "$1" | grep -qE '=[1-9]'
}

set -- $targets
count=$#

# Keeps the committed corpus small: the named seeds stay, the inputs that
# earlier campaigns added (named by their SHA-1) are put together with the
# new ones, cut down to a smallest set with the same edge coverage (hit
# counts left out), and only the
# ones that add coverage to the seeds go back.
minimize() {
  local target=$1 found=$2 corpus=$root/fuzz/corpus/$1
  local pool=$work/$target.pool minimal=$work/$target.minimal
  mkdir -p "$pool" "$minimal"
  find "$corpus" -maxdepth 1 -type f -regextype posix-extended \
    -regex '.*/[0-9a-f]{40}' -exec mv -t "$pool" {} +
  "$bin/fuzz_$target" -merge=1 -use_counters=0 -max_len="$(max_len_of "$target")" \
    "$minimal" "$pool" "$found" \
    >"$work/$target.minimize.log" 2>&1 || true
  "$bin/fuzz_$target" -merge=1 -use_counters=0 -max_len="$(max_len_of "$target")" \
    "$corpus" "$minimal" \
    >"$work/$target.merge.log" 2>&1 || true
}

if [ -n "$speed_seconds" ]; then
  echo "fuzz: executions per second on one core, ${speed_seconds} s a target" \
    "(load average $(cut -d' ' -f1 /proc/loadavg) on $(nproc) cores)"
  status=0
  for target in $targets; do
    mkdir -p "$work/$target" "$artifacts/$target"
    cp "$root/fuzz/corpus/$target"/* "$work/$target/"
    log=$work/$target.log
    marker=$work/$target.start
    touch "$marker"
    exit_code=0
    # shellcheck disable=SC2046
    "$bin/fuzz_$target" -max_total_time="$speed_seconds" -print_final_stats=1 \
      -max_len="$(max_len_of "$target")" -timeout=10 -rss_limit_mb=2048 $(dict_args "$target") \
      -artifact_prefix="$artifacts/$target/" "$work/$target" >"$log" 2>&1 || exit_code=$?
    found=$(failures "$artifacts/$target" "$marker" "$log")
    printf '%-12s %8s exec/s %10s runs  %s\n' "$target" \
      "$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")" \
      "$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")" "$found"
    if [ "$exit_code" -ne 0 ] || any_failure "$found"; then
      echo "fuzz: fuzz_$target failed (exit status $exit_code):"
      tail -n 30 "$log"
      status=1
    fi
  done
  exit "$status"
fi

if [ -n "$campaign_hours" ]; then
  per=$(python3 -c "print(max(60, int(float('$campaign_hours') * 3600 / $count)))")
  echo "fuzz: campaign of ${campaign_hours} h, ${per} s a target, $jobs jobs"
  report=""
  status=0
  for target in $targets; do
    corpus=$root/fuzz/corpus/$target
    mkdir -p "$work/$target" "$artifacts/$target"
    cp "$corpus"/* "$work/$target/"
    log=$work/$target.log
    marker=$work/$target.start
    touch "$marker"
    echo "== fuzz_$target: ${per}s, $jobs jobs"
    # With -ignore_crashes=1 libFuzzer goes on after a failing input and
    # ends with a non-zero status when it found one: what it found is counted
    # below, by kind, from its artifacts and its own figures.
    exit_code=0
    # shellcheck disable=SC2046
    "$bin/fuzz_$target" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
      -max_total_time="$per" -max_len="$(max_len_of "$target")" -timeout=10 -rss_limit_mb=2048 \
      $(dict_args "$target") -artifact_prefix="$artifacts/$target/" \
      "$work/$target" >"$log" 2>&1 || exit_code=$?
    found=$(failures "$artifacts/$target" "$marker" "$log")
    if ! grep -qE '^#[0-9]+' "$log" || { [ "$exit_code" -ne 0 ] && ! any_failure "$found"; }; then
      # It ended without fuzzing, or failed without a failing input.
      echo "fuzz: fuzz_$target did not run (exit status $exit_code):"
      tail -n 30 "$log"
      found="$found run-failed=1"
    fi
    any_failure "$found" && status=1
    before=$(ls "$corpus" | wc -l)
    minimize "$target" "$work/$target"
    after=$(ls "$corpus" | wc -l)
    line="$target $(figures "$log") $found corpus=$before->$after"
    echo "$line"
    report+="$line"$'\n'
  done
  echo "fuzz: campaign figures (failing inputs in $artifacts/<target>/)"
  printf '%s' "$report" | column -t
  exit "$status"
fi

per=$((seconds / count))
[ "$per" -ge 2 ] || per=2
status=0
summary=""
for target in $targets; do
  log=$work/$target.log
  if ! "$bin/fuzz_${target}_replay" --isolation "$root/fuzz/corpus/$target" >"$log" 2>&1; then
    echo "fuzz: the corpus of $target does not replay cleanly:"
    tail -n 40 "$log"
    status=1
    summary+=" $target=corpus-failed"
    continue
  fi
  replayed=$(sed -n 's/.*: \([0-9]*\) inputs replayed.*/\1/p' "$log")

  mkdir -p "$work/$target" "$artifacts/$target"
  cp "$root/fuzz/corpus/$target"/* "$work/$target/"
  echo "== fuzz_$target for ${per}s ($replayed corpus files replayed)"
  # shellcheck disable=SC2046
  if "$bin/fuzz_$target" -max_total_time="$per" -rss_limit_mb=2048 \
      -max_len="$(max_len_of "$target")" -timeout=10 -print_final_stats=1 \
      $(short_run_args "$target") $(dict_args "$target") -artifact_prefix="$artifacts/$target/" \
      "$work/$target" >"$log" 2>&1; then
    summary+=" $target=ok($(figures "$log" | cut -d' ' -f1-3))"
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
