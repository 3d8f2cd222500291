#!/usr/bin/env bash
# The README's Slurm script on a real one-node Slurm cluster: munged,
# slurmctld and slurmd (Debian's munge and slurm-wlm) run as children of this
# test with a configuration in a temporary folder. The script is taken from
# the README itself, only its four settings changed, and submitted with
# sbatch; the union of the tasks' outputs must equal a serial run byte for
# byte. Then one task is killed midway, the script is submitted again
# unchanged (its tasks use --update), and the result must still be equal,
# with the files of the finished tasks not converted again.
# Where no cluster can be started here (not root, no munge or Slurm), the
# test says so and is skipped (exit 77); every daemon is stopped and the
# test's folder removed at the end, whatever happens: the test stops itself
# after RASTELO_SLURM_LIMIT seconds (default 480, below CTest's timeout,
# whose kill would leave both behind), and removes the folders of earlier
# runs that were killed all the same.
# Usage: slurm_test.sh README RASTELO-CONVERT RASTELO-GEN
set -euo pipefail
readme="$(realpath "$1")"
convert="$(realpath "$2")"
gen="$(realpath "$3")"

skip() {
  echo "SKIPPED: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "a test cluster needs root (munged and slurmd run as root here)"
for program in munged mungekey slurmctld slurmd sbatch sinfo squeue scancel strace; do
  command -v "$program" >/dev/null || skip "$program is missing (Debian packages munge, slurm-wlm)"
done

for old in /tmp/rastelo-slurm.*; do
  [ -f "$old/owner" ] || continue
  kill -0 "$(cat "$old/owner")" 2>/dev/null || rm -rf "$old"
done
work="$(mktemp -d /tmp/rastelo-slurm.XXXXXX)"
chmod 755 "$work"
echo $$ >"$work/owner"
limit=${RASTELO_SLURM_LIMIT:-480}
# The watchdog; stopped, it stops its sleep too, which would otherwise hold
# the test's output open (and CTest waiting) to its end.
(
  trap 'kill $! 2>/dev/null; exit 0' TERM
  sleep "$limit" &
  wait $!
  echo "the test took more than $limit s and stops; the jobs then:"
  squeue -a -r -o '%i %j %T %r' 2>/dev/null || true
  kill -TERM $$
) &
watchdog=$!
pids=()
stop() {
  local status=$?
  kill "$watchdog" 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    for log in "$work"/log/*; do
      echo "--- $log"
      tail -n 20 "$log"
    done
  fi
  [ -n "${RASTELO_KEEP_WORK:-}" ] || rm -rf "$work"
}
trap stop EXIT
trap 'exit 1' INT TERM HUP

# The cluster.
mkdir -p "$work/munge" "$work/state" "$work/spool" "$work/log"
chmod 700 "$work/munge"
mungekey -c -k "$work/munge/munge.key" >/dev/null 2>&1 ||
  dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 2>/dev/null
chmod 400 "$work/munge/munge.key"
socket="$work/munge/socket"
munged -F -f --socket="$socket" --key-file="$work/munge/munge.key" \
  --pid-file="$work/munge/pid" --seed-file="$work/munge/seed" \
  --log-file="$work/log/munged.log" >"$work/log/munged.out" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S "$socket" ] && break; sleep 0.1; done
[ -S "$socket" ] || skip "munged did not start: $(tail -n 3 "$work/log/munged.out")"

host="$(hostname -s)"
# The node has at least the processors the recipe asks for each task, so
# that its tasks start on a machine of one processor too; slurmd takes the
# configuration over the hardware it finds (nothing is bound to processors
# here).
perTask="$(grep -o -- '--cpus-per-task=[0-9]*' "$readme" | head -n 1 | cut -d= -f2)"
cpus="$(nproc)"
[ "$cpus" -ge "${perTask:-1}" ] || cpus="$perTask"
read -r controllerPort nodePort < <(python3 -c '
import socket
sockets = [socket.socket() for _ in range(2)]
for s in sockets:
    s.bind(("127.0.0.1", 0))
print(*[s.getsockname()[1] for s in sockets])')
export SLURM_CONF="$work/slurm.conf"
cat >"$SLURM_CONF" <<EOF
ClusterName=rastelotest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$controllerPort
SlurmdPort=$nodePort
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobCompType=jobcomp/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
ReturnToService=2
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SlurmdParameters=config_overrides
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
slurmctld -D -f "$SLURM_CONF" >"$work/log/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -N "$host" -f "$SLURM_CONF" >"$work/log/slurmd.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  sinfo -h -o %t 2>/dev/null | grep -q idle && break
  sleep 0.2
done
if ! sinfo -h -o %t 2>/dev/null | grep -q idle; then
  tail -n 5 "$work/log/slurmctld.out" "$work/log/slurmd.out"
  skip "the test cluster did not start here (the daemons' last words above)"
fi
echo "a one-node Slurm cluster runs on $host"

# Mixed inputs, some large enough that a task takes a while, and two names
# that write one output (the later must win).
export PATH="$(dirname "$convert"):$PATH"
data="$work/data"
mkdir -p "$data/a" "$data/b" "$work/serial" "$work/out"
"$gen" examples "$data/a" >/dev/null
for i in $(seq 1 12); do
  "$gen" afm "$data/a/afm$i" --size 200x200 --seed "$i" >/dev/null
  "$gen" pt3 "$data/b/photons$i" --size 128x128 --records 400000 --seed "$i" >/dev/null
  "$gen" scala-topo "$data/b/topo$i" --size 128x128 --seed "$i" >/dev/null
  "$gen" scan "$data/a/scan${i}b" --size 128x128 --seed "$i" >/dev/null
done
"$gen" afm "$data/b/afm1" --size 30x20 --seed 99 >/dev/null
find "$data" -type f \( -name '*.plt' -o -name '*.pt3' -o -name '*.tf0' -o -name '*.dat' \
  -o -name '*.tlf0' \) -print0 | sort -z >"$work/list"
(cd "$work" && rastelo-convert -o serial -0 --files-from list 2>"$work/log/serial.log") || true

# The script, as the README gives it, with this test's settings.
script="$work/convert.sh"
awk '/The Slurm test \(tests\/cluster\) submits this script/ { found = 1; next }
     found && /^```sh$/ { inside = 1; next }
     inside && /^```$/ { exit }
     inside { print }' "$readme" >"$script"
grep -q '^#SBATCH' "$script" || {
  echo "no Slurm script found in $readme"
  exit 1
}
sed -i -e "s|^list=[^ ]*|list=$work/list|" -e "s|^out=[^ ]*|out=$work/out|" \
  -e "s|^plan=[^ ]*|plan=$work/plan|" -e "s|^tasks=[^ ]*|tasks=4|" "$script"

# Submits the script, waits for its plan job unless told "nowait", and sets
# `array` to the job id of the array the plan job submitted. (Every wait is
# a short command of this shell, so that the watchdog's signal is taken at
# once.)
submit() {
  local plan
  (cd "$work" && sbatch convert.sh >"$work/log/submit.out")
  plan="$(grep -o '[0-9]*$' "$work/log/submit.out")"
  [ "${1:-}" = nowait ] || wait_for "$plan"
  array=""
  for _ in $(seq 600); do
    array="$(cat "$work"/rastelo-plan-*.log 2>/dev/null | grep -o 'Submitted batch job [0-9]*' |
      awk '{print $4}')" || true
    [ -n "$array" ] && break
    sleep 0.1
  done
  [ -n "$array" ] || {
    echo "the plan job submitted no array:"
    cat "$work"/rastelo-plan-*.log 2>/dev/null || true
    exit 1
  }
}
wait_for() {
  while squeue -h -j "$1" 2>/dev/null | grep -q .; do sleep 0.5; done
}
same_as_serial() {
  if diff -r "$work/serial" "$work/out" >"$work/log/diff.out"; then
    echo "the tasks together wrote what the serial run wrote ($1)"
  else
    echo "the tasks' outputs differ from the serial run ($1):"
    cat "$work/log/diff.out"
    exit 1
  fi
}

submit
wait_for "$array"
for k in 1 2 3 4; do
  head -n 1 "$work/rastelo-$array-$k.log" | grep -q "^rastelo-convert: share $k/4: " || {
    echo "task $k's log does not start with its share"
    cat "$work/rastelo-$array-$k.log"
    exit 1
  }
done
same_as_serial "first run"

# Again from nothing, and one task killed while it converts. So that it is
# caught midway, this run's rastelo-convert is held up for a moment before it
# puts each finished file in place (strace delays that system call); it is
# the same program, doing the same.
rm -rf "$work/out" "$work"/rastelo-*.log && mkdir "$work/out" "$work/slow"
cat >"$work/slow/rastelo-convert" <<EOF
#!/bin/bash
exec strace -f -qq -o /dev/null -e trace=linkat,rename,renameat2 \\
  -e inject=linkat,rename,renameat2:delay_enter=500000 "$convert" "\$@"
EOF
chmod +x "$work/slow/rastelo-convert"
PATH="$work/slow:$PATH" submit nowait
victim=""
for _ in $(seq 1200); do
  for k in 1 2 3 4; do
    lines="$(grep -c -- ' -> ' "$work/rastelo-$array-$k.log" 2>/dev/null)" || lines=0
    if [ "$lines" -ge 2 ]; then
      victim=$k
      break 2
    fi
  done
  sleep 0.05
done
[ -n "$victim" ] || {
  echo "no task started converting"
  exit 1
}
scancel --signal=KILL --full "${array}_$victim" || {
  squeue -a -r -o '%i %A %K %T %j'
  scontrol show job "$array" | head -n 30
  exit 1
}
wait_for "$array"
converted="$(grep -c -- ' -> ' "$work/rastelo-$array-$victim.log" || true)"
planned="$(head -n 1 "$work/rastelo-$array-$victim.log" | sed 's/.*: \([0-9]*\) of .*/\1/')"
echo "task $victim was killed after $converted of its $planned files"
[ "$converted" -lt "$planned" ] || {
  echo "task $victim had finished before it was killed"
  exit 1
}
leftovers="$(find "$work/out" -name '.*' | head -n 3)"
[ -z "$leftovers" ] || {
  echo "the killed task left temporary files behind: $leftovers"
  exit 1
}

rm -f "$work"/rastelo-*.log
submit
wait_for "$array"
same_as_serial "after the killed task was run again with --update"
for k in 1 2 3 4; do
  [ "$k" = "$victim" ] && continue
  grep -q "up to date, not converted again" "$work/rastelo-$array-$k.log" &&
    ! grep -q -- ' -> ' "$work/rastelo-$array-$k.log" || {
    echo "task $k converted files again although they were up to date:"
    cat "$work/rastelo-$array-$k.log"
    exit 1
  }
done
echo "the tasks that had finished converted nothing again"
