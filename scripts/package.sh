#!/usr/bin/env bash
# Builds the Debian packages of Rastelo in build/ (rastelo, the desktop
# program; rastelo-tools, the command-line programs; python3-rastelo, the
# Python module: NAME_VERSION_ARCH.deb) and prints their paths. Install
# them with: sudo apt install ./build/rastelo_*.deb ./build/rastelo-tools_*.deb ...
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
(cd build && cpack -G DEB >/dev/null)
ls build/rastelo_*.deb build/rastelo-tools_*.deb build/python3-rastelo_*.deb
