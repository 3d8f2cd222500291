#!/usr/bin/env bash
# The memory levelling takes: peak resident memory of rastelo-thumbnailer
# drawing a 4096 x 4096 double image (128 MiB of samples) as read and
# levelled, the difference in copies of the image. The goal is at most one.
set -euo pipefail
cd "$(dirname "$0")/.."
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
build/tools/rastelo-gen stp "$scratch/large" --size 4096x4096 >/dev/null
image=$((4096 * 4096 * 8))
peak() {  # the steps: peak resident memory in KiB
  /usr/bin/time -f %M build/app/rastelo-thumbnailer -s 256 --level "$1" "$scratch/large.stp" \
    "$scratch/thumbnail.png" 2>&1 >/dev/null | tail -n 1
}
base=$(peak none)
printf '%-40s %8s MiB\n' "as read (--level none)" $((base / 1024))
for steps in plane,rows rows:median,plane,mask,rows,plane,zero rows,poly:2,mask,rows,poly:2,zero; do
  kib=$(peak "$steps")
  awk -v s="$steps" -v k="$kib" -v b="$base" -v i="$image" \
    'BEGIN { printf "%-40s %8d MiB  = %.2f extra copies of the image\n", s, k / 1024, (k - b) * 1024 / i }'
done
