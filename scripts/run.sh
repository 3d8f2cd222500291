#!/usr/bin/env bash
# Installs what is needed and builds Rastelo. Where a display is available
# it starts the desktop program rastelo with the example files of examples/
# in its list; without one it converts them with rastelo-convert into
# out/examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
if [ -n "${DISPLAY:-}" ]; then
  exec build/app/gui/rastelo examples/*.plt examples/*.tlf0 examples/*.tf0 examples/*.dat \
    examples/*.pt3 examples/*.stp
fi
echo "No display (DISPLAY is not set), so no window: converting the examples with rastelo-convert into out/examples/ instead, with their pictures."
mkdir -p out/examples
# The instrument files to WSxM STP files, the WSxM file to a text table;
# each with the viewer's view (PNG) and its 2-D map, drawn without a display.
build/app/rastelo-convert -j 2 --png --map --map-size 480x360 -o out/examples examples/*.plt \
  examples/*.tlf0 examples/*.tf0 examples/*.dat examples/*.pt3
build/app/rastelo-convert --txt --png --map --map-size 480x360 -o out/examples examples/*.stp
ls -l out/examples
