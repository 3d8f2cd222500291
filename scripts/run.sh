#!/usr/bin/env bash
# Installs what is needed, builds Rastelo and converts the example files of
# examples/ into out/examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
mkdir -p out/examples
# The instrument files to WSxM STP files, the WSxM file to a text table.
build/app/rastelo-convert -j 2 -o out/examples examples/*.plt examples/*.tlf0 examples/*.tf0 \
  examples/*.dat examples/*.pt3
build/app/rastelo-convert --txt -o out/examples examples/*.stp
ls -l out/examples
