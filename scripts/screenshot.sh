#!/usr/bin/env bash
# Remakes docs/main-window.png, the picture of the main window in the
# README: rastelo with the example files of examples/ in its list, drawn on a
# virtual display (Xvfb) and captured with ImageMagick's import.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh imagemagick x11-utils
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target rastelo

# The examples are listed from a folder of a fixed name, so that the picture
# does not depend on where this repository lies.
work="${TMPDIR:-/tmp}/rastelo-screenshot"
rm -rf "$work"
mkdir -p "$work" docs
trap 'rm -rf "$work"' EXIT
cp -r examples "$work/examples"
(cd "$work/examples" && printf "%s\n" *.plt *.tlf0 *.tf0 *.dat *.pt3 *.stp) > "$work/files"

xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  set -euo pipefail
  program=$1 work=$2 picture=$3
  cd "$work/examples"
  mapfile -t files < "$work/files"
  "$program" "${files[@]}" &
  pid=$!
  trap "kill $pid 2>/dev/null || true" EXIT
  for _ in $(seq 100); do
    window=$(xwininfo -root -tree | awk "/\"Rastelo\": \\(\"rastelo\"/ { print \$1; exit }")
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "the window of rastelo did not appear" >&2; exit 1; }
  sleep 1  # the first paint
  import -window "$window" -strip "$picture"
' _ "$PWD/build/app/gui/rastelo" "$work" "$PWD/docs/main-window.png"
echo "wrote docs/main-window.png"
