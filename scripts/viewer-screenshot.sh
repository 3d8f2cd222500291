#!/usr/bin/env bash
# Remakes docs/viewer.png, the picture of the surface viewer in the README:
# the viewer window on a shipped example (the AFM text image, or the example
# named as the argument), drawn by Mesa on a virtual display (Xvfb); and
# docs/viewer-lifetime.png, the two-lifetime example of docs/flim.md
# coloured by its phase lifetime, calibrated with its instrument response.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target rastelo-viewer-screenshot rastelo-gen

# The example is shown from a folder of a fixed name, so that the window's
# caption does not depend on where this repository lies.
work="${TMPDIR:-/tmp}/rastelo-viewer-screenshot"
rm -rf "$work"
mkdir -p "$work" docs
trap 'rm -rf "$work"' EXIT
cp -r examples "$work/examples"
xvfb-run -a -s "-screen 0 1280x1024x24" \
  build/tests/render/rastelo-viewer-screenshot "$work/examples/${1:-afm.plt}" "$PWD/docs/viewer.png"
echo "wrote docs/viewer.png"

build/tools/rastelo-gen pt3 "$work/flim" --size 128x64 --records 4000000 \
  --decay tau=1,shift=0.5 --decay tau=3.5,shift=0.5 >/dev/null
build/tools/rastelo-gen pt3 "$work/irf" --size 32x16 --records 400000 \
  --decay tau=0.001,shift=0.5 >/dev/null
phase_lifetime=2  # the item of the Colour list
xvfb-run -a -s "-screen 0 1280x1024x24" \
  build/tests/render/rastelo-viewer-screenshot "$work/flim.pt3" "$PWD/docs/viewer-lifetime.png" \
  "$phase_lifetime" "$work/irf.pt3" 0
echo "wrote docs/viewer-lifetime.png"
