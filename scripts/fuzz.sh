#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs each for SECONDS
# (default 30), starting from the seeds in fuzz/corpus/. Any finding fails
# the script; the crashing input is kept in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DRASTELO_FUZZ=ON >/dev/null
cmake --build build-fuzz
mkdir -p build-fuzz/findings
for target in build-fuzz/fuzz/fuzz_*; do
  name="$(basename "$target")"
  corpus="build-fuzz/corpus/${name#fuzz_}"
  mkdir -p "$corpus"
  cp -n fuzz/corpus/"${name#fuzz_}"/* "$corpus"/ 2>/dev/null || true
  echo "fuzzing ${name} for ${seconds} s"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 \
    -print_final_stats=1 \
    -artifact_prefix=build-fuzz/findings/"$name"- "$corpus" >build-fuzz/"$name".log 2>&1 || {
    tail -n 40 build-fuzz/"$name".log
    echo "fuzzing ${name}: FINDING (see build-fuzz/findings/)"
    exit 1
  }
  grep -E "stat::number_of_executed_units" build-fuzz/"$name".log || true
done
