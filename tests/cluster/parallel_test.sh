#!/usr/bin/env bash
# The README's GNU parallel lines, run as written in a folder with data/:
# four shares side by side must write what one serial run writes.
# Usage: parallel_test.sh README RASTELO-CONVERT RASTELO-GEN
set -euo pipefail
readme="$(realpath "$1")"
convert="$(realpath "$2")"
gen="$(realpath "$3")"
command -v parallel >/dev/null || {
  echo "SKIPPED: GNU parallel is missing (Debian package parallel)"
  exit 77
}
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export PATH="$(dirname "$convert"):$PATH"

lines="$(awk '/^```sh$/ { block = ""; inside = 1; next }
              inside && /^```$/ { if (block ~ /parallel rastelo-convert/) { printf "%s", block; exit }
                                  inside = 0; next }
              inside { block = block $0 "\n" }' "$readme")"
grep -q 'parallel rastelo-convert' <<<"$lines" || {
  echo "no GNU parallel lines found in $readme"
  exit 1
}
mkdir -p "$work/parallel/data/sub" "$work/serial"
for i in $(seq 1 8); do
  "$gen" pt3 "$work/parallel/data/p$i" --size 32x32 --records 20000 --seed "$i" >/dev/null
  "$gen" pt3 "$work/parallel/data/sub/q$i" --size 16x24 --records 5000 --seed "$i" >/dev/null
done
cp -r "$work/parallel/data" "$work/serial/"
(cd "$work/serial" && rastelo-convert data/*.pt3 data/sub/*.pt3 2>/dev/null)
(cd "$work/parallel" && bash -euo pipefail -c "$lines" </dev/null)
rm -f "$work/parallel/list"
diff -r "$work/serial" "$work/parallel"
echo "GNU parallel with four shares wrote what one serial run writes"
