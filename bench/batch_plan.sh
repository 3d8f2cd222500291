#!/usr/bin/env bash
# Batches at cluster scale: a list of 100 000 small AFM files in 64 shares,
# as the tasks of a job array run them, and the planning of a list of
# 1 000 000 entries. Each figure is set against a plain baseline measured in
# the same run:
#   - metadata calls (stat, getcwd, readlink, access; counted with strace -c)
#     of one task, planned (--plan PLAN --shard 1/64) and planning the whole
#     list itself (--shard 1/64), per entry of its share; goal <= 3;
#   - one task's time beyond its own conversions: the task against a plain
#     run over just its files (goal <= 0.1 s);
#   - a rerun of a finished task with --update: files converted (goal 0) and
#     metadata calls per output checked beyond the input's (goal <= 1);
#   - the 64 planned tasks against one serial run, byte for byte, and again
#     after one task was killed midway and run again with --update;
#   - planning 1 000 000 entries: time and peak memory (goal <= 10 s,
#     <= 200 MB) against one stat of every entry (xargs stat) and against
#     --shard 1/N of the same list, which plans it in memory.
# The files live on tmpfs (/dev/shm, or $TMPDIR); about 2 minutes.
#
#   bench/batch_plan.sh [ENTRIES] [BIG]      (default 100000 and 1000000)
set -euo pipefail
cd "$(dirname "$0")/.."
entries=${1:-100000}
big=${2:-1000000}
shares=64

source bench/programs.sh
command -v strace >/dev/null || bash scripts/deps.sh strace >/dev/null
convert="$(realpath "$convert")"
gen="$(realpath "$gen")"

root=${TMPDIR:-/dev/shm}
work=$(mktemp -d "$root/rastelo-plan-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# The small files: one AFM image of 4 x 4 samples under 100 names in each of
# 1 000 folders, listed with relative names.
"$gen" afm one --size 4x4 >/dev/null
python3 - "$entries" <<'EOF'
import os, sys
data = open("one.plt", "rb").read()
with open("list", "w") as listing:
    for i in range(int(sys.argv[1])):
        folder = "data/%03d" % (i // 100 % 1000)
        if i < 100000 and i % 100 == 0:
            os.makedirs(folder, exist_ok=True)
        name = "%s/f%07d.plt" % (folder, i)
        with open(name, "wb") as f:
            f.write(data)
        listing.write(name + "\n")
EOF
mkdir -p serial out plain
empty() { rm -rf "$@" && mkdir -p "$@"; }

metadata() {  # command...: the metadata calls it makes
  strace -f -c -o strace.out "$@" >/dev/null 2>&1 || true
  awk '$NF ~ /^(stat|lstat|fstat|newfstatat|statx|getcwd|readlink|readlinkat|access|faccessat|faccessat2)$/ { calls += $4 } END { print calls + 0 }' strace.out
}
seconds() {  # command...: its wall time in seconds (best of 3)
  local best="" start end
  for _ in 1 2 3; do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    best=$(awk -v a="$best" -v b="$(((end - start) / 1000))" 'BEGIN { print (a == "" || b < a) ? b : a }')
  done
  awk -v us="$best" 'BEGIN { printf "%.3f", us / 1e6 }'
}
peak() {  # command...: "SECONDS MB"
  /usr/bin/time -f '%e %M' -o time.out "$@" >/dev/null 2>&1 || true
  awk '{ printf "%.2f %d\n", $1, $2 / 1024 }' time.out
}

options=(-o out --files-from list)
"$convert" --plan plan --shares "$shares" "${options[@]}" 2>/dev/null
# The first share's files as a list of their own, for the plain run.
python3 - <<'EOF'
data = open("plan/share-01", "rb").read().split(b"\n", 1)[1]
names = []
while data:
    head, data = data.split(b"\n", 1)
    fields = head.split(b" ")
    length = int(fields[5]) + int(fields[6]) + int(fields[7])
    names.append(data[:int(fields[5])])
    data = data[length + 1:]
open("share1.list", "wb").write(b"\n".join(names) + b"\n")
EOF
share_files=$(wc -l <share1.list)

echo "== one task of $shares over a list of $entries small AFM files ($share_files files in its share)"
planned=$(metadata "$convert" --plan plan --shard 1/$shares "${options[@]}")
sharded=$(metadata "$convert" --shard 1/$shares "${options[@]}")
plain=$(metadata "$convert" -o plain --files-from share1.list)
awk -v p="$planned" -v s="$sharded" -v b="$plain" -v n="$share_files" 'BEGIN {
  printf "%-44s %9d calls %6.2f per entry of its share (goal <= 3)\n", "metadata calls, planned task", p, p / n
  printf "%-44s %9d calls %6.2f per entry of its share\n", "metadata calls, task planning the list itself", s, s / n
  printf "%-44s %9d calls %6.2f per entry (the baseline)\n", "metadata calls, plain run over its files", b, b / n
}'
empty out plain

task_s=$(seconds "$convert" --plan plan --shard 1/$shares "${options[@]}")
sharded_s=$(seconds "$convert" --shard 1/$shares "${options[@]}")
plain_s=$(seconds "$convert" -o plain --files-from share1.list)
read -r task_t task_mb < <(peak "$convert" --plan plan --shard 1/$shares "${options[@]}")
read -r sharded_t sharded_mb < <(peak "$convert" --shard 1/$shares "${options[@]}")
read -r plain_t plain_mb < <(peak "$convert" -o plain --files-from share1.list)
awk -v t="$task_s" -v s="$sharded_s" -v p="$plain_s" -v tm="$task_mb" -v sm="$sharded_mb" \
  -v pm="$plain_mb" 'BEGIN {
  printf "%-44s %9.3f s %6d MB peak, %.3f s beyond its conversions (goal <= 0.1)\n", "planned task", t, tm, t - p
  printf "%-44s %9.3f s %6d MB peak, %.3f s beyond its conversions\n", "task planning the list itself", s, sm, s - p
  printf "%-44s %9.3f s %6d MB peak (the baseline)\n", "plain run over its files", p, pm
}'

"$convert" --plan plan --shard 1/$shares "${options[@]}" 2>/dev/null
update_calls=$(metadata "$convert" --update --plan plan --shard 1/$shares "${options[@]}")
update_s=$(seconds "$convert" --update --plan plan --shard 1/$shares "${options[@]}")
converted=$("$convert" --update --plan plan --shard 1/$shares "${options[@]}" 2>&1 | grep -c -- ' -> ' || true)
awk -v c="$update_calls" -v b="$plain" -v n="$share_files" -v t="$update_s" -v k="$converted" 'BEGIN {
  printf "%-44s %9.3f s, %d files converted (goal 0)\n", "rerun of the finished task with --update", t, k
  printf "%-44s %.2f metadata calls per entry, %.2f per output checked beyond the input'\''s one (goal <= 1)\n", "", c / n, c / n - 1
}'

echo
echo "== the $shares planned tasks against one serial run, $entries files"
empty out serial
serial_s=$(seconds "$convert" -o serial --files-from list)
start=$(date +%s%N)
seq 1 $shares | xargs -P 2 -I K "$convert" --plan plan --shard K/$shares "${options[@]}" 2>/dev/null
end=$(date +%s%N)
if diff -rq serial out >/dev/null; then same="equal"; else same="DIFFERENT"; fi
awk -v s="$serial_s" -v t="$(((end - start) / 1000))" -v same="$same" 'BEGIN {
  printf "%-44s %9.3f s\n", "serial run (the baseline)", s
  printf "%-44s %9.3f s %.2f x serial; union %s to the serial run\n", "64 tasks, 2 at a time", t / 1e6, t / 1e6 / s, same
}'
# Again, with task 7 killed midway, then run again with --update.
empty out
seq 1 $shares | grep -vx 7 |
  xargs -P 2 -I K "$convert" --plan plan --shard K/$shares "${options[@]}" 2>/dev/null
"$convert" --plan plan --shard 7/$shares "${options[@]}" 2>task7.log &
task=$!
while [ "$(grep -c -- ' -> ' task7.log || true)" -lt 100 ]; do sleep 0.005; done
kill -9 $task
wait $task 2>/dev/null || true
killed_after=$(grep -c -- ' -> ' task7.log || true)
rerun=$("$convert" --update --plan plan --shard 7/$shares "${options[@]}" 2>&1 | grep -c -- ' -> ' || true)
if diff -rq serial out >/dev/null; then same="equal"; else same="DIFFERENT"; fi
echo "task 7 killed after $killed_after files, run again with --update: $rerun files converted; union $same to the serial run"

echo
echo "== planning a list of $big entries into $shares shares"
rm -rf data && empty out serial plain
python3 - "$big" <<'EOF'
import os, sys
with open("big.list", "w") as listing:
    for i in range(int(sys.argv[1])):
        folder = "data/%04d" % (i // 1000)
        if i % 1000 == 0:
            os.makedirs(folder, exist_ok=True)
        name = "%s/scan%07d.pt3" % (folder, i)
        os.close(os.open(name, os.O_CREAT | os.O_WRONLY, 0o644))
        listing.write(name + "\n")
EOF
read -r stat_t stat_mb < <(peak sh -c 'xargs -a big.list -d "\n" stat -c "" >/dev/null')
read -r plan_t plan_mb < <(peak "$convert" --plan bigplan --shares "$shares" -o out --files-from big.list)
plan_calls=$(metadata "$convert" --plan bigplan --shares "$shares" -o out --files-from big.list)
awk -v st="$stat_t" -v pt="$plan_t" -v pm="$plan_mb" -v n="$big" -v c="$plan_calls" 'BEGIN {
  printf "%-44s %9.2f s (the baseline)\n", "stat of every entry (xargs stat)", st
  printf "%-44s %9.2f s %6d MB peak, %.0f bytes per entry, %.2f metadata calls per entry; %.2f x the stats (goals <= 10 s, <= 200 MB)\n", "planning", pt, pm, pm * 1048576 / n, c / n, pt / st
}'
