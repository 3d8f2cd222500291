#!/usr/bin/env bash
# Interoperability: Gwyddion, a WSxM reader of its own, must read the STP
# files we write with the same samples as our text tables of the same images.
# Usage: gwyddion_reads_our_stp.sh RASTELO-GEN RASTELO-CONVERT
set -euo pipefail
gen="$1"
convert="$2"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
"$gen" examples "$work/in" >/dev/null
# Counts above 32767 force the 8-byte layout of count images.
"$gen" scala-count "$work/in/bright" --size 40x30 --seed 7 >/dev/null
inputs=("$work"/in/*.plt "$work"/in/*.tlf0 "$work"/in/*.tf0 "$work"/in/*.dat "$work"/in/*.pt3)
for input in "${inputs[@]}"; do
  name="$(basename "$input")"
  mkdir -p "$work/stp/$name" "$work/txt/$name"  # a.tf0 and a.tlf0 would share a.txt
  "$convert" -o "$work/stp/$name" "$input" 2>/dev/null
  "$convert" --txt -o "$work/txt/$name" "$input" 2>/dev/null
  gwyddion --convert-to-gwy="$work/$name.gwy" "$work/stp/$name"/*.stp
  python3 "$here/compare_gwy.py" "$work/$name.gwy" "$work/txt/$name/"*.txt
done
grep -q "Image Data Type: double" "$work/stp/bright.tlf0/bright.tlf0.stp"
