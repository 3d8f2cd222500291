#!/usr/bin/env bash
# rastelo-convert over a batch of mixed files (every input format, 256 x 256,
# PT3 files of 300 000 records) to STP files and to text tables, serial, with
# -j 2, and as two shards run side by side, each against a plain copy of the
# same input files in the same run, with the peak memory of each. Goal: -j 2
# and the two shards take at most GOAL (default 0.6) x the serial time on two
# cores: every run is held to the same two processors the script may use
# (taskset), whatever the machine has. Times are the best of RUNS (default
# 3); the page cache is warm for all of them.
#
#   bench/batch_vs_copy.sh [FILES]      (default 200; SIZE=16x16 RECORDS=2000 for small files)
#
# Uses build/ (BUILD=dir to choose another build folder), building the two
# programs it needs when they are missing. Scratch files go to $TMPDIR or /tmp.
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-200}
runs=${RUNS:-3}
size=${SIZE:-256x256}
records=${RECORDS:-300000}
goal=${GOAL:-0.6}
# The first two processors this script may run on.
two=$(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:2])))')

source bench/programs.sh

work=$(mktemp -d "${TMPDIR:-/tmp}/rastelo-batch-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
kinds=(afm pt3 scala-count scala-topo scan stp)
# The kinds in a fixed pseudo-random order: a strict cycle of six would give
# two shares of alternate entries three kinds each, and so unequal work.
RANDOM=1
for ((i = 0; i < files; ++i)); do
  kind=${kinds[RANDOM % ${#kinds[@]}]}
  # A SCAN image takes its parameter file from its name without the last
  # character, so its stem ends in a letter of its own.
  "$gen" "$kind" "$work/in/f$(printf %04d "$i")-${kind}b" --size "$size" --records "$records" \
    --seed "$((i + 1))"
done >"$work/list"
input_mb=$(du -sm "$work/in" | cut -f1)

# The best wall time and the largest peak memory of lines "MICROSECONDS MB".
best_of() {
  awk 'NR == 1 || $1 < best { best = $1 } $2 > peak { peak = $2 } END { print best, peak }'
}
timed() {  # one process on the two processors, its peak memory into mem.N
  taskset -c "$two" /usr/bin/time -f %M -o "$work/mem.$1" "${@:2}"
}

copy() { timed 0 cp -r "$work/in/." "$work/out/"; }
convert_all() {  # which output, options...
  timed "$1" "$convert" "${output[@]}" -o "$work/out" --files-from "$work/list" "${@:2}" 2>/dev/null
}
serial() { convert_all 0; }
jobs2() { convert_all 0 -j 2; }
shards() {
  convert_all 1 --shard 1/2 &
  convert_all 2 --shard 2/2
  wait
}

# Runs one of the above RUNS times into an empty output folder; prints the
# best wall time in microseconds and the largest peak memory in MB.
measure() {
  local results=() start end kb
  for ((run = 0; run < runs; ++run)); do
    rm -rf "$work/out" && mkdir "$work/out"
    start=$(date +%s%N)
    "$1"
    end=$(date +%s%N)
    kb=$(cat "$work"/mem.* | sort -n | tail -n 1)
    rm -f "$work"/mem.*
    results+=("$(((end - start) / 1000)) $((kb / 1024))")
  done
  printf '%s\n' "${results[@]}" | best_of
}

read -r copy_us copy_mb < <(measure copy)
for kind in STP TXT; do
  output=()
  [[ $kind == TXT ]] && output=(--txt)
  echo "== rastelo-convert to $kind over $files mixed files of $size ($input_mb MB of input), best of $runs, on processors $two"
  printf '%-24s %8.3f s %6d MB peak %7.2f x copy\n' "plain copy (cp -r)" \
    "$(awk -v us="$copy_us" 'BEGIN { print us / 1e6 }')" "$copy_mb" 1
  serial_us=""
  for name in serial jobs2 shards; do
    read -r us mb < <(measure "$name")
    [[ $name == serial ]] && serial_us=$us
    case $name in
      serial) label="rastelo-convert" ;;
      jobs2) label="rastelo-convert -j 2" ;;
      shards) label="2 shards side by side" ;;
    esac
    awk -v label="$label" -v us="$us" -v mb="$mb" -v copy="$copy_us" -v serial="$serial_us" \
      -v name="$name" -v goal="$goal" 'BEGIN {
        line = sprintf("%-24s %8.3f s %6d MB peak %7.2f x copy", label, us / 1e6, mb, us / copy)
        if (name != "serial") line = line sprintf("   %.2f x serial (goal <= %s)", us / serial, goal)
        print line
      }'
  done
done
