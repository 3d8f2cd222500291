#!/usr/bin/env bash
# Renders the icon rastelo.svg into the PNG sizes of the hicolor theme that
# are installed beside it. Run after changing the SVG; the PNGs are kept in
# the repository so that building needs no SVG renderer.
set -euo pipefail
cd "$(dirname "$0")"
bash ../../scripts/deps.sh librsvg2-bin
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" rastelo.svg -o "rastelo-$size.png"
done
