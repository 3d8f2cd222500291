#!/usr/bin/env bash
# Lifetimes of a generated 512 x 512 PT3 scan of 100 million event records
# (two lifetimes in two halves): the decoder's time and peak memory with
# the sums for the mean arrival time and one harmonic of the phasor, and
# with the 512 x 512 x 256 decay cube, against the count image alone in the
# same run; and rastelo.read_lifetimes from Python against the same in C++.
# Goals: lifetimes at most 1.3 x the count time and at most 16 MB beyond the
# images; the cube at most 2 x; Python at most 1.1 x C++.
#
#   bench/flim.sh [RECORDS]      (default 100000000)
set -euo pipefail
cd "$(dirname "$0")/.."
records=${1:-100000000}
runs=${RUNS:-3}
source bench/programs.sh
times="$build/bench/flim_times"
[[ -x "$times" ]] || cmake --build "$build" --target flim_times >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/rastelo-flim-XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "generating a 512 x 512 scan of $records records ..." >&2
file=$("$gen" pt3 "$work/scan" --size 512x512 --records "$records" \
  --decay tau=1,shift=0.5 --decay tau=3.5,shift=0.5)
cat "$file" >/dev/null  # from the page cache

# measure MODE: "SECONDS KB" (best time, peak memory of a one-run process)
measure() {
  local seconds kb
  seconds=$("$times" "$1" "$file" "$runs")
  /usr/bin/time -f "%M" -o "$work/memory" "$times" "$1" "$file" 1 >/dev/null
  kb=$(tail -1 "$work/memory")
  echo "$seconds $kb"
}
read -r count_s count_kb <<<"$(measure counts)"
read -r life_s life_kb <<<"$(measure lifetimes)"
read -r cube_s cube_kb <<<"$(measure cube256)"

python_s=$(PYTHONPATH="$build/python" /usr/bin/python3 - "$file" "$runs" <<'PY'
import sys, time
import rastelo
best = 1e30
for _ in range(int(sys.argv[2])):
    start = time.perf_counter()
    rastelo.read_lifetimes(sys.argv[1])
    best = min(best, time.perf_counter() - start)
print(f"{best:.4f}")
PY
)

# The images: the count image (4 B a pixel), the sums (32 B a pixel), the
# mean arrival time and the phasor's two images (8 B a pixel each).
awk -v c="$count_s" -v ckb="$count_kb" -v l="$life_s" -v lkb="$life_kb" -v q="$cube_s" \
  -v qkb="$cube_kb" -v p="$python_s" 'BEGIN {
  pixels = 512 * 512
  images = pixels * (32 + 3 * 8) / 1048576
  cube = pixels * 256 * 4 / 1048576
  printf "%-44s %8.3f s  %8.1f MB peak\n", "count image alone", c, ckb / 1024
  printf "%-44s %8.3f s  %8.1f MB peak\n", "counts + mean arrival time + phasor (n = 1)", l, lkb / 1024
  printf "%-44s %8.3f s  %8.1f MB peak\n", "counts + decay cube 512 x 512 x 256", q, qkb / 1024
  printf "%-44s %8.3f s\n", "rastelo.read_lifetimes (Python)", p
  printf "lifetimes / counts:        %5.2f x   (goal: at most 1.3)\n", l / c
  printf "memory beyond the images:  %5.1f MB  (goal: at most 16; the sums and images take %.1f MB)\n", (lkb - ckb) / 1024 - images, images
  printf "cube / counts:             %5.2f x   (goal: at most 2; the cube takes %.0f MB)\n", q / c, cube
  printf "Python / C++ lifetimes:    %5.2f x   (goal: at most 1.1)\n", p / l
}'
