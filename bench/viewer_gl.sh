#!/usr/bin/env bash
# Measures the viewer under Xvfb with Mesa's software renderer: its frames
# against the two bare programs drawing the same surface in the same run
# (the display-list program and the hand-written buffer program), the goals
# they are held to, and the peak memory of viewing and of pictures drawn
# without a window.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/programs.sh
cmake --build "$build" --target viewer_frames_glbench rastelo-viewer-screenshot >/dev/null
out="$build/viewer_frames_glbench.json"
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bench/viewer_frames_glbench" \
  --benchmark_out="$out" --benchmark_out_format=json "$@" >&2
python3 bench/ratios.py "$out"
python3 bench/viewer_goals.py "$out"

work=$(mktemp -d "${TMPDIR:-/tmp}/rastelo-viewer-gl-XXXXXX")
trap 'rm -rf "$work"' EXIT
peak() {  # command...: the peak resident memory of the command, in MB
  /usr/bin/time -f "%M" -o "$work/peak" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$work/peak" | awk '{ printf "%.0f MB", $1 / 1024 }'
}
echo
echo "== peak memory (goals in brackets)"
hills=$("$gen" stp "$work/hills2048" --size 2048x2048)
echo "viewer window showing a 2048 x 2048 image, full surface: $(peak xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/render/rastelo-viewer-screenshot" "$hills" "$work/shot.png")  [<= 598 MB, the display-list viewer of commit d83b8ba on this machine]"
large=$("$gen" stp "$work/hills4096" --size 4096x4096)
mkdir "$work/out"
echo "rastelo-convert --bmp of a 4096 x 4096 image: $(peak xvfb-run -a "$convert" --bmp -o "$work/out" "$large")  [<= 1 GB]"
# The defect report's file: 788 bytes, no record, a header asking for
# 8192 x 8192 pixels (now refused: more lines than records).
"$gen" pt3 "$work/small" --size 8x8 --records 8 >/dev/null
python3 - "$work/small.pt3" "$work/big0.pt3" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
header = 788  # the header chain; records follow
# Records, PixX and PixY, at their places in readers/pt3layout.h
for offset, value in ((720, 0), (760, 8192), (764, 8192)):
    struct.pack_into("<I", data, offset, value)
open(sys.argv[2], "wb").write(data[:header])
PY
echo "rastelo-convert of a 788-byte PT3 file asking for 8192 x 8192: $(peak "$convert" -o "$work/out" "$work/big0.pt3"), with --bmp $(peak xvfb-run -a "$convert" --bmp -o "$work/out" "$work/big0.pt3") (OpenGL and X loaded)  [a few MB]"
# One line needs one record: the longest line the reader accepts is the
# largest image a file of one record can ask for.
line=$("$gen" pt3 "$work/line" --size 65536x1 --records 1)
echo "rastelo-convert of a $(stat -c %s "$line")-byte PT3 file asking for one line of 65536 pixels: $(peak "$convert" -o "$work/out" "$line"), with --bmp $(peak xvfb-run -a "$convert" --bmp -o "$work/out" "$line")  [a few MB]"
