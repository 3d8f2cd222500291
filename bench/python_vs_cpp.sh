#!/usr/bin/env bash
# The Python module against the C++ readers and writers (bench/python_vs_cpp.py):
# speed of read, write_stp and write_text as ratios to the C++ calls, peak
# memory of reading, and two threads against one on 200 mixed files.
#
#   bench/python_vs_cpp.sh
#
# Uses build/ (BUILD=dir to choose another build folder), building what it
# needs when it is missing. Scratch files (about 600 MB) go to $TMPDIR or /tmp.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
if [[ ! -x "$build/bench/io_times" || ! -d "$build/python/rastelo" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target io_times rastelo_python rastelo-gen >/dev/null
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/rastelo-python-XXXXXX")
trap 'rm -rf "$work"' EXIT
PYTHONPATH="$build/python" /usr/bin/python3 bench/python_vs_cpp.py \
  "$build/tools/rastelo-gen" "$build/bench/io_times" "$work"
