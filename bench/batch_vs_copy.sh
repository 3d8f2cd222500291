#!/usr/bin/env bash
# rastelo-convert over a batch of mixed files (every input format, 256 x 256,
# PT3 files of 300 000 records), serial, with -j 2, and as two shards run side
# by side, each against a plain copy of the same input files in the same run,
# with the peak memory of each. Goal: -j 2 and the two shards take at most
# 0.6 x the serial time on two cores. Times are the best of RUNS (default 3);
# the page cache is warm for all of them.
#
#   bench/batch_vs_copy.sh [FILES]      (default 200)
#
# Uses build/ (BUILD=dir to choose another build folder), building the two
# programs it needs when they are missing. Scratch files go to $TMPDIR or /tmp.
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-200}
build=${BUILD:-build}
runs=${RUNS:-3}

if [[ ! -x "$build/tools/rastelo-gen" || ! -x "$build/app/rastelo-convert" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target rastelo-gen rastelo-convert >/dev/null
fi
if [[ ! -x /usr/bin/time ]]; then
  apt-get install -y time >/dev/null
fi
gen="$build/tools/rastelo-gen"
convert="$build/app/rastelo-convert"

work=$(mktemp -d "${TMPDIR:-/tmp}/rastelo-batch-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
kinds=(afm pt3 scala-count scala-topo scan stp)
for ((i = 0; i < files; ++i)); do
  kind=${kinds[i % ${#kinds[@]}]}
  # A SCAN image takes its parameter file from its name without the last
  # character, so its stem ends in a letter of its own.
  "$gen" "$kind" "$work/in/f$(printf %04d "$i")-${kind}b" --size 256x256 --records 300000 \
    --seed "$((i + 1))"
done >"$work/list"
input_mb=$(du -sm "$work/in" | cut -f1)

# The best wall time and the largest peak memory of lines "MICROSECONDS MB".
best_of() {
  awk 'NR == 1 || $1 < best { best = $1 } $2 > peak { peak = $2 } END { print best, peak }'
}
timed() {  # one process, its peak memory into mem.N
  /usr/bin/time -f %M -o "$work/mem.$1" "${@:2}"
}

copy() { timed 0 cp -r "$work/in/." "$work/out/"; }
serial() { timed 0 "$convert" -o "$work/out" --files-from "$work/list" 2>/dev/null; }
jobs2() { timed 0 "$convert" -j 2 -o "$work/out" --files-from "$work/list" 2>/dev/null; }
shards() {
  timed 1 "$convert" -o "$work/out" --files-from "$work/list" --shard 1/2 2>/dev/null &
  timed 2 "$convert" -o "$work/out" --files-from "$work/list" --shard 2/2 2>/dev/null
  wait
}

declare -A time peak
for name in copy serial jobs2 shards; do
  results=()
  for ((run = 0; run < runs; ++run)); do
    rm -rf "$work/out" && mkdir "$work/out"
    start=$(date +%s%N)
    "$name"
    end=$(date +%s%N)
    kb=$(cat "$work"/mem.* | sort -n | tail -n 1)
    rm -f "$work"/mem.*
    results+=("$(((end - start) / 1000)) $((kb / 1024))")
  done
  read -r time[$name] peak[$name] < <(printf '%s\n' "${results[@]}" | best_of)
done

echo "== rastelo-convert over $files mixed files ($input_mb MB of input), best of $runs"
for name in copy serial jobs2 shards; do
  case $name in
    copy) label="plain copy (cp -r)" ;;
    serial) label="rastelo-convert" ;;
    jobs2) label="rastelo-convert -j 2" ;;
    shards) label="2 shards side by side" ;;
  esac
  awk -v label="$label" -v us="${time[$name]}" -v mb="${peak[$name]}" \
    -v copy="${time[copy]}" -v serial="${time[serial]}" -v name="$name" 'BEGIN {
      line = sprintf("%-24s %8.3f s %6d MB peak %7.2f x copy", label, us / 1e6, mb, us / copy)
      if (name == "jobs2" || name == "shards")
        line = line sprintf("   %.2f x serial (goal <= 0.6)", us / serial)
      print line
    }'
done
