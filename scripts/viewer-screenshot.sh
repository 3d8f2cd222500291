#!/usr/bin/env bash
# Remakes docs/viewer.png, the picture of the surface viewer in the README:
# the viewer window on a shipped example (the AFM text image, or the example
# named as the argument), drawn by Mesa on a virtual display (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target rastelo-viewer-screenshot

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
