#!/usr/bin/env bash
# Measures the viewer's frames under Xvfb with Mesa's software renderer and
# prints each figure as a ratio to the bare GLUT program drawing the same
# geometry in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target viewer_frames_glbench >/dev/null
out=build/viewer_frames_glbench.json
xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/viewer_frames_glbench \
  --benchmark_out="$out" --benchmark_out_format=json "$@" >&2
python3 bench/ratios.py "$out"
