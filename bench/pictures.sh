#!/usr/bin/env bash
# Pictures as users make them, timed as whole programs (best of $RUNS runs)
# with their peak memory:
#  - rastelo-convert --map of a 4096 x 4096 floating-point image against the
#    same run without --map, and its peak memory against the record, the
#    picture and 16 MB;
#  - rastelo-thumbnailer of a 1024 x 1024 image, and of a PT3 file of 100
#    million records against decoding that file (rastelo-convert);
#  - rastelo-convert --bmp of 20 files without any display, against the same
#    under Xvfb, and against $BASELINE_CONVERT (an older rastelo-convert that
#    needed Xvfb) where given.
# The in-process figures (map and thumbnail against writing the STP file)
# are those of build/bench/picture_bench, which bench/compare.sh runs.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/programs.sh
[[ -x "$build/app/rastelo-thumbnailer" ]] ||
  cmake --build "$build" --target rastelo-thumbnailer rastelo_view_pictures >/dev/null
thumbnailer="$build/app/rastelo-thumbnailer"
runs=${RUNS:-5}
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out"

# Best wall time (s, to the microsecond: a thumbnail takes milliseconds,
# which /usr/bin/time's 10 ms would not resolve) and the largest peak memory
# (kB) of a command over the runs.
best() {
  local best_time="" peak=0 t m start end
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    /usr/bin/time -f '%M' -o "$work/time" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
    end=$(date +%s%N)
    t=$(awk -v ns="$((end - start))" 'BEGIN { printf "%.6f", ns / 1e9 }')
    read -r m <"$work/time"
    if [[ -z "$best_time" ]] || awk -v a="$t" -v b="$best_time" 'BEGIN { exit !(a < b) }'; then
      best_time=$t
    fi
    ((m > peak)) && peak=$m
  done
  echo "$best_time $peak"
}
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }

# --- 2-D map of a 4096 x 4096 image -----------------------------------------
"$gen" stp "$work/big" --size 4096x4096 >/dev/null
cp "$work/big.stp" "$work/copy.stp"  # an STP input of its own, only read
read -r plain plain_peak <<<"$(best "$convert" --txt -o "$work/out" "$work/big.stp")"
read -r map map_peak <<<"$(best "$convert" --map -o "$work/out" "$work/copy.stp")"
record_mb=$((4096 * 4096 * 8 / 1000000))
picture_mb=$(((4096 + 120) * (4096 + 60) * 3 / 1000000))
echo "map of 4096x4096 doubles (read + map):     $(python3 -c "print(f'{$map:.2f}')") s, peak $((map_peak / 1000)) MB" \
  "(record ${record_mb} MB + picture ${picture_mb} MB + 16 MB = $((record_mb + picture_mb + 16)) MB)"
echo "text table of the same (read + write):      $(python3 -c "print(f'{$plain:.2f}')") s, peak $((plain_peak / 1000)) MB"

# --- Thumbnails --------------------------------------------------------------
"$gen" scala-topo "$work/mid" --size 1024x1024 >/dev/null
read -r thumb thumb_peak <<<"$(best "$thumbnailer" -s 256 "$work/mid.tf0" "$work/out/mid.png")"
echo "thumbnail of a 1024x1024 image, 256 px:    $(python3 -c "print(f'{$thumb * 1000:.1f}')") ms" \
  "(goal 50 ms), peak $((thumb_peak / 1000)) MB"
"$gen" pt3 "$work/photons" --size 512x512 --records 100000000 >/dev/null
read -r decode _ <<<"$(best "$convert" -o "$work/out" "$work/photons.pt3")"
read -r thumb_pt3 _ <<<"$(best "$thumbnailer" -s 256 "$work/photons.pt3" "$work/out/photons.png")"
echo "thumbnail of a PT3 file of 1e8 records:    $(python3 -c "print(f'{$thumb_pt3:.3f}')") s;" \
  "decoding it (rastelo-convert) $(python3 -c "print(f'{$decode:.3f}')") s;" \
  "difference $(python3 -c "print(f'{($thumb_pt3 - $decode) * 1000:.1f}')") ms (goal 20 ms)"

# --- The view without a display ---------------------------------------------
files=()
for i in $(seq 20); do
  "$gen" scala-topo "$work/v$i" --size 256x256 --seed "$i" >/dev/null
  files+=("$work/v$i.tf0")
done
read -r alone _ <<<"$(best env -u DISPLAY "$convert" --bmp -o "$work/out" "${files[@]}")"
read -r xvfb _ <<<"$(best xvfb-run -a "$convert" --bmp -o "$work/out" "${files[@]}")"
read -r empty _ <<<"$(best xvfb-run -a true)"
echo "--bmp of 20 files of 256x256, no display:  $(python3 -c "print(f'{$alone:.2f}')") s"
echo "the same under Xvfb (its start-up taken off): $(python3 -c "print(f'{$xvfb - $empty:.2f}')") s"
if [[ -n "${BASELINE_CONVERT:-}" ]]; then
  read -r before _ <<<"$(best xvfb-run -a "$BASELINE_CONVERT" --bmp -o "$work/out" "${files[@]}")"
  before=$(python3 -c "print(f'{$before - $empty:.2f}')")
  echo "the same with $BASELINE_CONVERT under Xvfb: ${before} s" \
    "= $(ratio "$alone" "$before") x (goal 1.1)"
fi
