#!/usr/bin/env bash
# The performance report: generates the large inputs, runs every benchmark
# and prints each figure as a ratio to the plain-copy or plain-read baseline
# measured in the same run, with peak memory where it is measured. The report
# goes to standard output as Markdown, headed by the machine it ran on;
# docs/performance.md holds the last one committed.
#
#   bench/report.sh > docs/performance.md
#
# On a machine with more cores than the one to describe, limit the run, e.g.
#   taskset -c 0,1 env LP_NUM_THREADS=2 bash bench/report.sh > docs/performance.md
#
# The window and OpenGL benchmarks run on a virtual display (Xvfb) where no
# display is set. Takes 10 to 15 minutes on two cores.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh gwyddion time >&2
bash scripts/build.sh >&2

log=$(mktemp)
trap 'rm -f "$log"' EXIT
section() {  # title, command...: the command's figures as a block of their own
  echo
  echo "## $1"
  echo
  echo '```'
  # (The build steps that some scripts run first are no figures.)
  "${@:2}" 2>"$log" | grep -v -e '^ninja:' -e '^\[[0-9]*/[0-9]*\]' ||
    { tail -n 20 "$log"; echo "(failed: ${*:2})"; }
  echo '```'
}

echo "# Rastelo performance report"
echo
echo "Made by \`bench/report.sh\` on $(date -u '+%Y-%m-%d') from commit $(git rev-parse --short HEAD)."
echo
echo "| machine | |"
echo "|---|---|"
echo "| processor | $(lscpu | sed -n 's/^Model name: *//p') |"
if [ "$(nproc)" = "$(nproc --all)" ]; then
  echo "| cores | $(nproc) |"
else
  renderer=""
  [ -n "${LP_NUM_THREADS:-}" ] && renderer="; llvmpipe with $LP_NUM_THREADS threads"
  echo "| cores | $(nproc) of the machine's $(nproc --all) (the run was limited to them)$renderer |"
fi
echo "| memory | $(free -g | awk '/^Mem:/ { print $2 " GiB" }') |"
echo "| system | $(. /etc/os-release && echo "$PRETTY_NAME"), kernel $(uname -r) |"
echo "| compiler | $(c++ --version | head -n 1) |"
echo "| OpenGL | $(dpkg-query -W -f='Mesa ${Version}' libgl1-mesa-dri), software rendering (llvmpipe) under Xvfb |"
echo "| load at start | $(cut -d' ' -f1-3 /proc/loadavg) |"

section "Formats: STP, text tables, readers, PT3, viewer loading (ratio to a plain copy or read)" \
  bash bench/compare.sh
section "Peak memory of every reader against its record" bash bench/peak_memory.sh
section "PT3 decoding against dd and Gwyddion, 100 million records" bash bench/pt3_vs_gwyddion.sh
section "Lifetimes from PT3 photons: mean arrival time, phasor and decay cube, 100 million records" \
  bash bench/flim.sh
section "Batch of 200 mixed files: serial, -j 2, two shards (ratio to cp -r)" \
  env RUNS=7 bash bench/batch_vs_copy.sh 200
section "Batch of 1 000 small mixed files (16 x 16): serial, -j 2, two shards (ratio to cp -r)" \
  env RUNS=11 SIZE=16x16 RECORDS=2000 GOAL=0.65 bash bench/batch_vs_copy.sh 1000
section "Batches at cluster scale: a planned task of 64 over 100 000 files, --update, planning 1 000 000" \
  bash bench/batch_plan.sh
section "START in the window against rastelo-convert" bash bench/gui_vs_convert.sh
section "Viewer frames against two bare GL programs drawing the same surface; goals; peak memory" \
  bash bench/viewer_gl.sh
section "Pictures: 2-D maps, thumbnails, the view without a display" bash bench/pictures.sh
section "Levelling a 4096 x 4096 double image against writing its STP file; a levelled thumbnail of a 1024 x 1024 file; memory" \
  bash bench/level.sh
section "The Python module against the C++ readers and writers" bash bench/python_vs_cpp.sh
