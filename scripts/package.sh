#!/usr/bin/env bash
# Builds the Debian package of Rastelo (rastelo_VERSION_ARCH.deb) in build/
# and prints its path. Install it with: sudo apt install ./build/rastelo_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
(cd build && cpack -G DEB >/dev/null)
ls build/rastelo_*.deb
