#!/bin/bash
# One shard of an archive per task of a Slurm job array: task I of N runs
#   vistrel info -r --json --shard I/N ARCHIVE [OPTION...]
# and writes OUT/I.jsonl (under a temporary name, renamed when the task has finished, so a file there is
# always a whole shard). The shards are disjoint and together exactly one machine's output:
#   sbatch --array=0-15 contrib/slurm/archive.sbatch /srv/archive out
#   sbatch --array=0-15 contrib/slurm/archive.sbatch /srv/archive out --thumbnails /srv/thumbs -s 512
#   sort out/*.jsonl        (the whole archive; one run of info -r --json, sorted)
# N is the array's size: the array must be 0-(N-1) (a throttle such as %4 is fine). To run some shards
# again, give N in SHARDS: SHARDS=16 sbatch --array=3,11 ... VISTREL names the command (default: vistrel
# on PATH); ARCHIVE and OUT must be on storage every node sees.
#SBATCH --job-name=vistrel-archive
#SBATCH --cpus-per-task=2
#SBATCH --output=slurm-%A_%a.log
set -euo pipefail

archive="${1:?usage: sbatch --array=0-(N-1) archive.sbatch ARCHIVE [OUT] [info option...]}"
out="${2:-out}"
shift $(($# >= 2 ? 2 : 1))
vistrel="${VISTREL:-vistrel}"
index="${SLURM_ARRAY_TASK_ID:?not a task of a job array: submit with sbatch --array=0-(N-1)}"
if [ -n "${SHARDS:-}" ]; then
    count="$SHARDS"
elif [ "${SLURM_ARRAY_TASK_MIN:-0}" != 0 ]; then
    # Another start would split the archive into shards no other run makes.
    echo "archive.sbatch: the array must be 0-(N-1), or N given in SHARDS; it starts at ${SLURM_ARRAY_TASK_MIN}" >&2
    exit 2
else
    count=$((SLURM_ARRAY_TASK_MAX + 1))
fi

# Names are passed after "--", so that an archive or a folder named "-j…" is never taken for an option.
mkdir -p -- "$out"
partial="$out/.$index.jsonl.$SLURM_JOB_ID"
trap 'rm -f -- "$partial"' EXIT
status=0
"$vistrel" info -r --json -j "${SLURM_CPUS_PER_TASK:-1}" --shard "$index/$count" "$@" -- "$archive" >"$partial" || status=$?
# 1: some documents could not be read; each has its {"file", "error"} line and the shard is whole.
if [ "$status" -gt 1 ]; then
    echo "archive.sbatch: shard $index/$count failed (vistrel exit $status)" >&2
    exit "$status"
fi
mv -f -- "$partial" "$out/$index.jsonl"
trap - EXIT
