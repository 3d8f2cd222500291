#!/usr/bin/env bash
# Peak memory of rastelo-convert per reader, to STP and to a text table,
# against the size of the record the reader fills (the samples in memory).
# A reader streams its file: its peak should be the record plus a few MB of
# buffers and program, never a multiple of the file.
#
#   bench/peak_memory.sh [SIZE]      (image size, default 4096x4096)
#
# Uses build/ (BUILD=dir to choose another build folder), building the two
# programs it needs when they are missing. Scratch files go to $TMPDIR or /tmp.
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-4096x4096}
# What the record may hold beyond its samples: the program itself, block
# buffers of 1 MiB, and the 16 MiB line buffer of the PT3 reader.
allowance_mb=24

source bench/programs.sh
columns=${size%x*}
rows=${size#*x}
samples=$((columns * rows))

work=$(mktemp -d "${TMPDIR:-/tmp}/rastelo-peak-memory-XXXXXX")
trap 'rm -rf "$work"' EXIT

# name, file to convert, bytes per sample of the record it is read into
inputs=()
add() { inputs+=("$1|$2|$3"); }
add "AFM text" "$("$gen" afm "$work/afm" --size "$size")" 8
add "STP double" "$("$gen" stp "$work/double" --size "$size")" 8
add "SCALA count" "$("$gen" scala-count "$work/count" --size "$size")" 4
topography=$("$gen" scala-topo "$work/topo" --size "$size")
add "SCALA topography" "$topography" 2
add "SCAN" "$("$gen" scan "$work/scan01b" --size "$size")" 2
add "PT3 (1e7 records)" "$("$gen" pt3 "$work/photons" --size "$size" --records 10000000)" 4
add "WSxM topography" "$("$gen" wsxm-top "$work/wsxm" --size "$size")" 2
# The channel files give the conversion their first channel, as doubles.
add "Nanonis scan" "$("$gen" sxm "$work/nanonis" --size "$size")" 8
add "Bruker Nanoscope" "$("$gen" nanoscope "$work/bruker" --size "$size")" 8
add "Gwyddion" "$("$gen" gwy "$work/gwyddion" --size "$size")" 8
add "PTU (1e7 records)" "$("$gen" ptu "$work/flim" --size "$size" --records 10000000)" 4
"$convert" "$topography" 2>/dev/null
mv "$topography.stp" "$work/integer.stp"
add "STP integer" "$work/integer.stp" 8

mb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
printf "%-20s %5s %9s %9s %9s %9s  %s\n" reader to "file MB" "record MB" "peak MB" "over MB" ""
status=0
for entry in "${inputs[@]}"; do
  IFS='|' read -r name file width <<<"$entry"
  record=$((samples * width))
  for kind in stp txt; do
    flag=""
    [[ $kind == txt ]] && flag="--txt"
    mkdir -p "$work/out"
    peak_kb=$(/usr/bin/time -f %M "$convert" $flag -o "$work/out" "$file" 2>&1 >/dev/null | tail -1)
    rm -rf "$work/out"
    over=$((peak_kb * 1024 - record))
    verdict=ok
    if ((over > allowance_mb * 1048576)); then
      verdict="over the record + $allowance_mb MB"
      status=1
    fi
    printf "%-20s %5s %9s %9s %9s %9s  %s\n" "$name" "$kind" "$(mb "$(stat -c %s "$file")")" \
      "$(mb "$record")" "$(mb $((peak_kb * 1024)))" "$(mb "$over")" "$verdict"
  done
done
exit $status
