#!/usr/bin/env bash
# Installs what is needed and builds Rastelo. Where a display is available
# it starts the desktop program rastelo with the example files of examples/
# in its list; without one it converts them with rastelo-convert into
# out/examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
# Every example file but the parameter files, which the readers find beside
# their images (a SCALA image's .par, a SCAN image's .sca).
images=()
for file in examples/*; do
  case "$file" in *.par | *.sca) ;; *) images+=("$file") ;; esac
done
if [ -n "${DISPLAY:-}" ]; then
  exec build/app/gui/rastelo "${images[@]}"
fi
echo "No display (DISPLAY is not set), so no window: converting the examples with rastelo-convert into out/examples/ instead, with their pictures."
mkdir -p out/examples
# The instrument files to WSxM STP files, the WSxM STP file to a text table;
# each with the viewer's view (PNG) and its 2-D map, drawn without a display.
stp=() others=()
for file in "${images[@]}"; do
  case "$file" in *.stp) stp+=("$file") ;; *) others+=("$file") ;; esac
done
build/app/rastelo-convert -j 2 --png --map --map-size 480x360 -o out/examples "${others[@]}"
build/app/rastelo-convert --txt --png --map --map-size 480x360 -o out/examples "${stp[@]}"
ls -l out/examples
