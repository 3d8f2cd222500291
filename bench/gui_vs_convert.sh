#!/usr/bin/env bash
# START in the window against serial rastelo-convert over the same 200 mixed
# files (goal: a ratio of at most 1.1), and against the run alone in one
# process without a window. The three alternate in random order, five times
# each, and the medians are compared: wall time, and the processor time of
# the converting process, which a busy machine disturbs less. Runs on a
# virtual display (Xvfb) where none is set. Files go to a scratch folder
# ($TMPDIR or /tmp).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target gui_start_benchmark
out=build/gui_start_benchmark.json
run=(build/bench/gui_start_benchmark --benchmark_out="$out" --benchmark_out_format=json
  --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
  --benchmark_min_time=0.5 "$@")
if [ -n "${DISPLAY:-}" ]; then
  "${run[@]}" >/dev/null
else
  xvfb-run -a -s "-screen 0 1280x1024x24" "${run[@]}" >/dev/null
fi
python3 - "$out" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
median = {b["run_name"]: b for b in runs if b.get("aggregate_name") == "median"}
for mode, kind in (("0", "Save as STP"), ("1", "Save as TXT")):
    window = median[f"BM_StartInWindow/{mode}/real_time"]
    print(f"== {kind}, 200 mixed files, medians of 5")
    for name in ("BM_StartInWindow", "BM_RasteloConvertSerial", "BM_RunWithoutWindow"):
        b = median[f"{name}/{mode}/real_time"]
        print(f"{name:<26} {b['real_time']:8.0f} ms wall {b['cpu_ms']:8.0f} ms processor"
              f"   window / this: {window['real_time'] / b['real_time']:.2f} wall,"
              f" {window['cpu_ms'] / b['cpu_ms']:.2f} processor")
PY
