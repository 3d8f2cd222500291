#!/usr/bin/env bash
# Installs what is needed, builds Rastelo and runs every test: the unit and
# end-to-end tests under CTest, then each fuzzer for a short bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh gwyddion
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j 2
bash scripts/fuzz.sh "${RASTELO_FUZZ_SECONDS:-20}"
