#!/usr/bin/env bash
# The archive on a cluster, as a site runs it: a single-node Slurm (Debian's slurm-wlm, with munge)
# brought up here in a folder of its own (own ports, own munge socket and key, nothing of the
# system's configuration read or changed), contrib/slurm/archive.sbatch submitted as a 4-task job
# array over tests/corpus, and the merged shards compared with one `vistrel info -r --json` run.
# Needs root (slurmd runs the tasks). Prints "N passed, M failed" last.
set -uo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
passed=0
failed=0
check() { # what, then a command that must succeed
    local what="$1"
    shift
    if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $what"; fi
}
fail_early() { echo "$1"; echo "0 passed, 1 failed"; exit 1; }

for program in slurmctld slurmd sbatch sinfo munged; do
    command -v "$program" >/dev/null || [ -x "/usr/sbin/$program" ] || fail_early "$program is missing: apt-get install slurm-wlm munge (./run installs them)"
done
# slurmd starts the tasks as their user, so it runs as root: as ./run installs packages, through sudo.
if [ "$(id -u)" -ne 0 ]; then
    sudo -n true 2>/dev/null || fail_early "a single-node Slurm needs root here (slurmd starts the tasks), and sudo asks for a password"
    exec sudo -n BUILD_DIR="$build" "$0" "$@"
fi
[ -x "$build/vistrel" ] || fail_early "no $build/vistrel: build first (./run build)"
PATH="$PATH:/usr/sbin"

scratch="$(mktemp -d /tmp/vistrel-slurm-XXXXXX)"
chmod 0700 "$scratch"
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    rm -rf "$scratch"
}
trap cleanup EXIT
start=$(date +%s.%N)

# munge: a key of our own and a socket only this Slurm is told about.
mkdir -p "$scratch/munge"
chmod 0700 "$scratch/munge"
dd if=/dev/urandom of="$scratch/munge/munge.key" bs=1024 count=1 status=none
chmod 0400 "$scratch/munge/munge.key"
munged --force --foreground --key-file="$scratch/munge/munge.key" --socket="$scratch/munge/socket" \
    --pid-file="$scratch/munge/munged.pid" --log-file="$scratch/munge/munged.log" \
    --seed-file="$scratch/munge/seed" >/dev/null 2>&1 &
pids+=($!)

# slurmctld runs only on the host SlurmctldHost names, by this machine's short name.
node="$(hostname -s)"
port=$((20000 + RANDOM % 20000))
mkdir -p "$scratch/state" "$scratch/spool" "$scratch/out"
cat >"$scratch/slurm.conf" <<CONF
ClusterName=vistreltest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$scratch/munge/socket
CryptoType=crypto/munge
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool/%n
SlurmctldPidFile=$scratch/slurmctld.pid
SlurmdPidFile=$scratch/slurmd.pid
SlurmctldLogFile=$scratch/slurmctld.log
SlurmdLogFile=$scratch/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
ReturnToService=2
MailProg=/bin/true
MessageTimeout=5
NodeName=$node NodeAddr=127.0.0.1 NodeHostname=$node CPUs=$(nproc) State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=10 State=UP
CONF
export SLURM_CONF="$scratch/slurm.conf"
for wait in $(seq 50); do [ -S "$scratch/munge/socket" ] && break; sleep 0.1; done
slurmctld -D -i >"$scratch/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -N "$node" >"$scratch/slurmd.out" 2>&1 &
pids+=($!)
state=""
for wait in $(seq 150); do
    state="$(timeout 10 sinfo -h -N -o %T 2>/dev/null | head -1)"
    [ "$state" = idle ] && break
    sleep 0.2
done
if [ "$state" != idle ]; then
    tail -5 "$scratch/slurmctld.log" "$scratch/slurmd.log" 2>/dev/null
    fail_early "the single-node Slurm did not come up (node state: ${state:-none})"
fi
up=$(date +%s.%N)

# Submits a job and waits until it has left the queue: sbatch --wait polls every few seconds, this
# every tenth of one.
submit() { # sbatch arguments...
    local id wait
    id="$(sbatch --parsable "$@" 2>&1)" || { echo "sbatch: $id"; return 1; }
    id="${id%%;*}"
    for wait in $(seq 3000); do
        [ -z "$(timeout 10 squeue -h -j "$id" 2>/dev/null)" ] && return 0
        sleep 0.1
    done
    echo "job $id still queued after 300 s"
    return 1
}

# Four tasks, one shard each, as a site would submit it.
corpus="$top/tests/corpus"
job_output="$(submit --array=0-3 --cpus-per-task=1 --chdir="$scratch" \
    --export=ALL,VISTREL="$build/vistrel" "$top/contrib/slurm/archive.sbatch" "$corpus" "$scratch/out" 2>&1)"
check "the job array ran to its end ($job_output)" test $? -eq 0
ran=$(date +%s.%N)
for shard in 0 1 2 3; do
    check "shard $shard wrote out/$shard.jsonl" test -f "$scratch/out/$shard.jsonl"
done
check "no partial shard file left" test -z "$(find "$scratch/out" -name '.*')"

"$build/vistrel" info -r --json "$corpus" | sort >"$scratch/one-run.jsonl"
cat "$scratch"/out/*.jsonl | sort >"$scratch/merged.jsonl"
check "the merged shards are one info -r --json run, line for line" cmp -s "$scratch/one-run.jsonl" "$scratch/merged.jsonl"
check "the corpus gave lines ($(wc -l <"$scratch/one-run.jsonl"))" test "$(wc -l <"$scratch/one-run.jsonl")" -ge 10
nonempty=0
for shard in 0 1 2 3; do [ -s "$scratch/out/$shard.jsonl" ] && nonempty=$((nonempty + 1)); done
check "the work is split: at least three shards have documents ($nonempty)" test "$nonempty" -ge 3

# A shard whose array does not start at 0 is refused, not run as a wrong split.
submit --array=1-2 --chdir="$scratch" --export=ALL,VISTREL="$build/vistrel" \
    "$top/contrib/slurm/archive.sbatch" "$corpus" "$scratch/wrong" >/dev/null 2>&1
check "an array not starting at 0 writes no shard" test -z "$(ls -A "$scratch/wrong" 2>/dev/null)"
# With N given, some shards run again alone are the same shards.
rm -f "$scratch/out/2.jsonl"
SHARDS=4 submit --array=2 --chdir="$scratch" --export=ALL,VISTREL="$build/vistrel" \
    "$top/contrib/slurm/archive.sbatch" "$corpus" "$scratch/out" >/dev/null 2>&1
cat "$scratch"/out/*.jsonl | sort >"$scratch/again.jsonl"
check "shard 2 of 4 run again alone (SHARDS=4) is the same shard" cmp -s "$scratch/one-run.jsonl" "$scratch/again.jsonl"

end=$(date +%s.%N)
awk -v s="$start" -v u="$up" -v r="$ran" -v e="$end" \
    'BEGIN { printf "Slurm up in %.1f s, the 4-task array run in %.1f s, the rest in %.1f s\n", u - s, r - u, e - r }'
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
