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
#       crash, merges the inputs that add coverage into fuzz/corpus/<target>
#       and prints runs, coverage, features and crashes per target.
#
# Fails when seeds do not replay cleanly or a target finds a crash, a leak or
# an input that hangs. Crashing inputs are kept in
# build/linux-i686-fuzz/fuzz-artifacts/<target>/ and rerun alone with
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
    -h|--help) sed -n '2,22p' "$0"; exit 0 ;;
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

# The figures of the last status line of a libFuzzer log:
# runs, cov, ft and (fork mode) crashes.
figures() {
  local line
  line=$(grep -E '^#[0-9]+' "$1" | tail -n 1 || true)
  local runs cov ft crashes
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$1" | tail -n 1)
  [ -n "$runs" ] || runs=$(echo "$line" | sed -n 's/^#\([0-9]*\).*/\1/p')
  cov=$(echo "$line" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
  ft=$(echo "$line" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
  crashes=$(echo "$line" | sed -n 's|.* oom/timeout/crash: [0-9]*/[0-9]*/\([0-9]*\).*|\1|p')
  echo "runs=${runs:-?} cov=${cov:-?} ft=${ft:-?} crashes=${crashes:-0}"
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
  for target in $targets; do
    mkdir -p "$work/$target" "$artifacts/$target"
    cp "$root/fuzz/corpus/$target"/* "$work/$target/"
    log=$work/$target.log
    # shellcheck disable=SC2046
    "$bin/fuzz_$target" -max_total_time="$speed_seconds" -print_final_stats=1 \
      -max_len="$(max_len_of "$target")" $(dict_args "$target") \
      -artifact_prefix="$artifacts/$target/" "$work/$target" >"$log" 2>&1 || true
    printf '%-12s %8s exec/s %10s runs\n' "$target" \
      "$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")" \
      "$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  done
  exit 0
fi

if [ -n "$campaign_hours" ]; then
  per=$(python3 -c "print(max(60, int(float('$campaign_hours') * 3600 / $count)))")
  echo "fuzz: campaign of ${campaign_hours} h, ${per} s a target, $jobs jobs"
  report=""
  for target in $targets; do
    corpus=$root/fuzz/corpus/$target
    mkdir -p "$work/$target" "$artifacts/$target"
    cp "$corpus"/* "$work/$target/"
    log=$work/$target.log
    echo "== fuzz_$target: ${per}s, $jobs jobs"
    # shellcheck disable=SC2046
    "$bin/fuzz_$target" -fork="$jobs" -ignore_crashes=1 -max_total_time="$per" \
      -max_len="$(max_len_of "$target")" -timeout=10 -rss_limit_mb=2048 \
      $(dict_args "$target") -artifact_prefix="$artifacts/$target/" \
      "$work/$target" >"$log" 2>&1 || true
    before=$(ls "$corpus" | wc -l)
    minimize "$target" "$work/$target"
    after=$(ls "$corpus" | wc -l)
    kept=$(find "$artifacts/$target" -maxdepth 1 -type f -name 'crash-*' | wc -l)
    line="$target $(figures "$log") corpus=$before->$after kept-crash-files=$kept"
    echo "$line"
    report+="$line"$'\n'
  done
  echo "fuzz: campaign figures"
  printf '%s' "$report" | column -t
  exit 0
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
