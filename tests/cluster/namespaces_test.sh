#!/usr/bin/env bash
# Tasks in PID namespaces of their own (containers, where every task is PID
# 1) convert one list over existing outputs in one folder side by side, round
# after round: no entry may fail for a temporary name that another task took,
# no temporary file may be left, and the outputs are those of a serial run.
# Skipped where PID namespaces cannot be made (unshare --pid needs root).
# Usage: namespaces_test.sh RASTELO-CONVERT RASTELO-GEN
set -euo pipefail
convert="$(realpath "$1")"
gen="$(realpath "$2")"
unshare --pid --fork true 2>/dev/null || {
  echo "SKIPPED: cannot make PID namespaces here (unshare --pid needs root)"
  exit 77
}
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/out"
# Outputs of some size: the rename over an existing one waits for its data,
# which is when two tasks would hold one temporary name.
for i in $(seq 1 300); do
  "$gen" afm "$work/in/a$i" --size 128x128 --seed "$i" >/dev/null
done
"$convert" -o "$work/out" "$work/in"/*.plt 2>/dev/null
cp -r "$work/out" "$work/expected"
failures=0
for round in $(seq 1 8); do
  pids=()
  for task in 1 2 3; do
    unshare --pid --fork "$convert" -o "$work/out" "$work/in"/*.plt >"$work/log$task" 2>&1 &
    pids+=($!)
  done
  for task in 1 2 3; do
    wait "${pids[$((task - 1))]}" || {
      echo "FAIL: round $round, task $task:" >&2
      grep -F ': error: ' "$work/log$task" | head -n 3 >&2
      failures=$((failures + 1))
    }
  done
done
left="$(find "$work/out" -name '.rastelo-*' | wc -l)"
[ "$left" = 0 ] || { echo "FAIL: $left temporary files left" >&2; failures=$((failures + 1)); }
diff -r "$work/expected" "$work/out" >/dev/null ||
  { echo "FAIL: the outputs differ from a serial run's" >&2; failures=$((failures + 1)); }
[ "$failures" = 0 ] || exit 1
echo "3 tasks in PID namespaces of their own, 8 rounds over 300 outputs: no failure, nothing left"
