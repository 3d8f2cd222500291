#!/usr/bin/env bash
# The Python module against the C++ readers and writers (bench/python_vs_cpp.py):
# speed of read, write_stp and write_text as ratios to the C++ calls, peak
# memory of reading, and two threads against one on 200 mixed files beside
# rastelo-convert -j 2 against -j 1.
#
#   bench/python_vs_cpp.sh          (ROUNDS=n for other than 7 rounds)
#
# Uses build/ (BUILD=dir to choose another build folder), configuring it when
# it is missing and bringing the programs and the module it measures up to
# date. Scratch files (about 600 MB) go to $TMPDIR or /tmp.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target io_times rastelo_python rastelo-gen rastelo-convert >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/rastelo-python-XXXXXX")
trap 'rm -rf "$work"' EXIT
PYTHONPATH="$build/python" /usr/bin/python3 bench/python_vs_cpp.py \
  "$build/tools/rastelo-gen" "$build/bench/io_times" "$build/app/rastelo-convert" "$work"
