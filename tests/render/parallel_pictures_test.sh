#!/usr/bin/env bash
# rastelo-convert -j draws the viewer's pictures (--png, --bmp) on several
# threads: every run ends normally and writes the bytes of a serial run.
# Drawing on several threads at once used to crash inside the software
# renderer in most runs of the first set below.
#
#   parallel_pictures_test.sh RASTELO_CONVERT RASTELO_GEN [RUNS]
#
# RUNS (default 3) is how often each parallel run is repeated; each run's
# exit status is printed, so the script also serves to count crashes.
set -u
convert=$1 gen=$2 runs=${3:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/rastelo-pictures.XXXXXX")
trap 'rm -rf "$work"' EXIT

failed=0
# Large surfaces, many at once.
mkdir -p "$work/large" "$work/small"
for i in $(seq 1 24); do
  "$gen" afm --seed "$i" --size 256x256 "$work/large/a$i" >/dev/null || exit 1
done
# Small files of every kind, every picture.
for i in $(seq 1 8); do
  "$gen" afm --seed "$i" --size 16x16 "$work/small/a$i" >/dev/null &&
    "$gen" scala-topo --seed "$i" --size 16x16 "$work/small/t$i" >/dev/null &&
    "$gen" pt3 --seed "$i" --size 16x16 --records 2000 "$work/small/p$i" >/dev/null || exit 1
done

# The images of a set (not their parameter files).
inputs() {
  ls "$work/$1"/*.plt "$work/$1"/*.tf0 "$work/$1"/*.pt3 2>/dev/null
}

# Whether two folders hold the same files: byte for byte, except that PNG
# pictures are compared by their pixels (with Debian's Python and PIL,
# python3-pil; PYTHON chooses another). The PNG compressor (ISA-L's igzip)
# is not repeatable: in about one run in a thousand, with or without -j, it
# encodes the same rows in other (valid) bytes.
same_outputs() {
  "${PYTHON:-/usr/bin/python3}" - "$1" "$2" <<'PY'
import os, sys
from PIL import Image
a, b = sys.argv[1], sys.argv[2]
names = sorted(os.listdir(a))
if names != sorted(os.listdir(b)):
    print("other file names:", sorted(set(names) ^ set(os.listdir(b))))
    sys.exit(1)
for name in names:
    x, y = os.path.join(a, name), os.path.join(b, name)
    if name.endswith(".png"):
        with Image.open(x) as p, Image.open(y) as q:
            same = p.mode == q.mode and p.size == q.size and p.tobytes() == q.tobytes()
    else:
        with open(x, "rb") as p, open(y, "rb") as q:
            same = p.read() == q.read()
    if not same:
        print("differs:", name)
        sys.exit(1)
PY
}

# check SET JOBS OPTIONS: a serial run of OPTIONS, then RUNS runs with -j
# JOBS, each of which must end with status 0 and write the serial run's
# files (PNG pictures: their pixels).
check() {
  local set=$1 jobs=$2 options=$3
  rm -rf "$work/serial"
  mkdir "$work/serial"
  # shellcheck disable=SC2086
  if ! "$convert" $options -o "$work/serial" $(inputs "$set") >"$work/log" 2>&1; then
    echo "the serial run of $set failed:"
    cat "$work/log"
    failed=1
    return
  fi
  local statuses="" bad=0
  for r in $(seq 1 "$runs"); do
    rm -rf "$work/out"
    mkdir "$work/out"
    # shellcheck disable=SC2086
    "$convert" -j "$jobs" $options -o "$work/out" $(inputs "$set") >"$work/log" 2>&1
    local status=$?
    statuses+="$status "
    if [ "$status" -ne 0 ]; then
      bad=$((bad + 1))
    elif ! same_outputs "$work/serial" "$work/out"; then
      echo "$set -j $jobs $options: run $r wrote other files than the serial run"
      bad=$((bad + 1))
    fi
  done
  echo "$set -j $jobs $options: statuses $statuses($bad of $runs failed)"
  [ "$bad" -eq 0 ] || failed=1
}

check large 8 --png
check large 3 --bmp
check small 3 "--bmp --png --map"
exit $failed
