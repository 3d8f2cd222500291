#!/usr/bin/env bash
# Levelling: the steps plane,rows, the masked recipe of TopoStats' kind and
# the recommended recipe on a 4096 x 4096 double image, each as a ratio to
# writing that image's STP file in the same run (goals: plane,rows 1x at
# most, the masked recipes 2x); a levelled thumbnail of a 1024 x 1024 STP
# file (goal: 50 ms) against one of the heights as read; and the memory.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/level_bench.json
build/bench/level_bench --benchmark_out="$out" --benchmark_out_format=json >/dev/null
python3 bench/ratios.py "$out"
bash bench/level_memory.sh
