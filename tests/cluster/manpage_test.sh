#!/usr/bin/env bash
# The man page's Slurm example, run as written in a folder with data/, with
# its job array run as a loop over the task numbers that Slurm would give:
# the tasks together must write what one serial run writes.
# Usage: manpage_test.sh MANPAGE RASTELO-CONVERT RASTELO-GEN
set -euo pipefail
manpage="$(realpath "$1")"
convert="$(realpath "$2")"
gen="$(realpath "$3")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export PATH="$(dirname "$convert"):$PATH"

# The example's lines, from .nf to .fi, with roff's escapes undone.
lines="$(awk '/^\.nf$/ { block = ""; inside = 1; next }
              inside && /^\.fi$/ { if (block ~ /sbatch/) { printf "%s", block; exit }
                                   inside = 0; next }
              inside { block = block $0 "\n" }' "$manpage" |
  sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g")"
grep -q '^sbatch --array=1-[0-9]* --wrap ' <<<"$lines" || {
  echo "no Slurm example found in $manpage"
  exit 1
}
# sbatch --array=1-N --wrap 'COMMAND' runs COMMAND once per task.
lines="$(sed -E "s/^sbatch --array=1-([0-9]+) --wrap '(.*)'$/for SLURM_ARRAY_TASK_ID in \$(seq \1); do \2; done/" \
  <<<"$lines")"

mkdir -p "$work/cluster/data/sub" "$work/serial/stp"
for i in $(seq 1 8); do
  "$gen" pt3 "$work/cluster/data/p$i" --size 32x32 --records 20000 --seed "$i" >/dev/null
  "$gen" pt3 "$work/cluster/data/sub/q$i" --size 16x24 --records 5000 --seed "$i" >/dev/null
done
"$gen" pt3 "$work/cluster/data/sub/p1" --size 8x8 --records 2000 --seed 99 >/dev/null
(cd "$work/cluster" && find data -name '*.pt3' -print0 >list &&
  rastelo-convert -o "$work/serial/stp" -0 --files-from list 2>/dev/null)
(cd "$work/cluster" && bash -euo pipefail -c "$lines" </dev/null >"$work/log" 2>&1) || {
  echo "the example failed:"
  cat "$work/log"
  exit 1
}
diff -r "$work/serial/stp" "$work/cluster/stp"
echo "the man page's Slurm example wrote what one serial run writes"
