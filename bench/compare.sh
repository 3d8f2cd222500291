#!/usr/bin/env bash
# Runs every benchmark program and prints each measured figure as a ratio to
# its baseline (a plain copy or read of a file of the same size, measured in
# the same run), each the median of REPETITIONS runs (default 5) interleaved
# at random. Benchmark files go to a scratch folder ($TMPDIR or /tmp).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
results=()
for bench in build/bench/*_bench; do
  # Levelling has a section of its own (bench/level.sh).
  [ "$(basename "$bench")" = level_bench ] && continue
  out="build/$(basename "$bench").json"
  echo "running $(basename "$bench") ..." >&2
  "$bench" --benchmark_out="$out" --benchmark_out_format=json \
    --benchmark_repetitions="${REPETITIONS:-5}" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true >/dev/null
  results+=("$out")
done
python3 bench/ratios.py "${results[@]}"
