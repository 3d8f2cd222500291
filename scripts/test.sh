#!/usr/bin/env bash
# Installs what is needed, builds Rastelo and runs every test: each fuzzer for
# a short bounded time, then the unit, end-to-end and interoperability tests
# under CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh gwyddion
bash scripts/build.sh
bash scripts/fuzz.sh "${RASTELO_FUZZ_SECONDS:-20}"
ctest --test-dir build --output-on-failure -j 2
