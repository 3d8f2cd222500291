#!/usr/bin/env bash
# Installs what is needed, builds Rastelo and runs every test: each fuzzer for
# a short bounded time, then the unit, window, picture, end-to-end and
# interoperability tests under CTest. The windows and the OpenGL view need a
# display: where none is set, the tests run on a virtual one (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh gwyddion
bash scripts/build.sh
bash scripts/fuzz.sh "${RASTELO_FUZZ_SECONDS:-20}"
if [ -n "${DISPLAY:-}" ]; then
  ctest --test-dir build --output-on-failure -j 2
else
  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build --output-on-failure -j 2
fi
