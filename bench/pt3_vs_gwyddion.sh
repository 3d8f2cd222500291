#!/usr/bin/env bash
# Times the PT3 decoder on a generated 512 x 512 scan of 100 million event
# records (400 MB) against a plain `dd` of the same file and against
# Gwyddion's PT3 import (`gwyddion --convert-to-gwy`, used as a black box),
# with the peak memory of each. Goals: at least 3 x faster than Gwyddion,
# within 8 x of dd, peak memory below 64 MB.
#
#   bench/pt3_vs_gwyddion.sh [RECORDS]      (default 100000000)
#
# Uses build/ (BUILD=dir to choose another build folder), building the two
# programs it needs when they are missing. Scratch files go to $TMPDIR or /tmp.
set -euo pipefail
cd "$(dirname "$0")/.."
records=${1:-100000000}
runs=${RUNS:-3}

source bench/programs.sh
if ! command -v gwyddion >/dev/null; then
  echo "gwyddion is not installed (apt-get install gwyddion)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/rastelo-pt3-vs-gwyddion-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"

echo "generating a 512 x 512 scan of $records records ..." >&2
file=$("$gen" pt3 "$work/scan" --size 512x512 --records "$records")
size=$(stat -c %s "$file")
cat "$file" >/dev/null  # every tool reads from the page cache

# Some gwyddion builds want a display even to convert; then use a virtual
# one (xvfb-run, package xvfb).
gwyddion=(gwyddion)
probe=$("$gen" pt3 "$work/probe" --size 8x8 --records 1000)
if ! gwyddion --convert-to-gwy="$work/probe.gwy" "$probe" >/dev/null 2>&1; then
  gwyddion=(xvfb-run -a gwyddion)
fi

# best NAME COMMAND...: the best wall time (s) over $runs runs and the peak
# memory (KB) of that run, as "SECONDS KB".
best() {
  local name=$1 best_time="" best_kb="" start end t kb
  shift
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    /usr/bin/time -f "%M" -o "$work/memory" "$@" >/dev/null 2>"$work/stderr" || {
      echo "$name failed:" >&2
      cat "$work/stderr" >&2
      exit 1
    }
    end=$(date +%s%N)
    t=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) / 1e9 }')
    kb=$(tail -1 "$work/memory")
    if [[ -z "$best_time" ]] || awk -v a="$t" -v b="$best_time" 'BEGIN { exit !(a < b) }'; then
      best_time=$t
      best_kb=$kb
    fi
  done
  echo "$best_time $best_kb"
}

result=$(best dd dd if="$file" of=/dev/null bs=1M)
read -r dd_time dd_kb <<<"$result"
result=$(best rastelo-convert "$convert" -o "$work/out" "$file")
read -r our_time our_kb <<<"$result"
result=$(best gwyddion "${gwyddion[@]}" --convert-to-gwy="$work/scan.gwy" "$file")
read -r gwy_time gwy_kb <<<"$result"

awk -v size="$size" -v dd="$dd_time" -v ddkb="$dd_kb" -v ours="$our_time" -v ourkb="$our_kb" \
  -v gwy="$gwy_time" -v gwykb="$gwy_kb" 'BEGIN {
  printf "file: %.0f MB\n", size / 1e6
  printf "%-28s %8.3f s  %8.1f MB peak\n", "dd bs=1M", dd, ddkb / 1024
  printf "%-28s %8.3f s  %8.1f MB peak\n", "rastelo-convert (to STP)", ours, ourkb / 1024
  printf "%-28s %8.3f s  %8.1f MB peak\n", "gwyddion --convert-to-gwy", gwy, gwykb / 1024
  m = dd > 0 ? dd : 0.01
  printf "rastelo / dd:       %6.2f x   (goal: at most 8)\n", ours / m
  printf "gwyddion / rastelo: %6.2f x   (goal: at least 3)\n", gwy / (ours > 0 ? ours : 0.01)
  printf "rastelo peak:       %6.1f MB  (goal: below 64)\n", ourkb / 1024
}'
