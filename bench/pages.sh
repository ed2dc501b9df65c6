#!/usr/bin/env bash
# The page strip's cost, whole process: `vistrel preview` of a generated 500-page PDF-compatible .ai
# (its first 50 pages drawn for the strip, "and 450 more pages") against the same document of one
# page, runs alternating between the two; medians and their ratio printed (the goal: at most 3x).
# Then each one's peak resident memory: the largest single process (/usr/bin/time -v) and the
# command with its engines together (bench/tree-peak.py), against the request's 512 MB budget.
#   bench/pages.sh [BUILD_DIR]     RUNS=N (default 11) PAGES=N (default 500)
set -uo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build}"
runs="${RUNS:-11}"
count="${PAGES:-500}"
vistrel="$build/vistrel"
[ -x "$vistrel" ] || { echo "no $vistrel: build first (./run build)" >&2; exit 1; }
scratch="$(mktemp -d /tmp/vistrel-pages-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
cc -O2 "$top/bench/alternate-runs.c" -o "$scratch/alternate-runs"
export HOME="$scratch/home"
mkdir -p "$HOME"

python3 "$top/scripts/make-page-fixtures.py" --pages "$count" "$scratch/Many.ai"
python3 "$top/scripts/make-page-fixtures.py" --pages 1 "$scratch/One.ai"
many=("$vistrel" preview --screen 1440x900 -o "$scratch/out-many" "$scratch/Many.ai")
one=("$vistrel" preview --screen 1440x900 -o "$scratch/out-one" "$scratch/One.ai")
# Both must give what they are measured for.
"${many[@]}" >/dev/null 2>&1 && "${one[@]}" >/dev/null 2>&1 || { echo "preview failed" >&2; exit 1; }
shown=$(grep -o 'alt="Page [0-9]*"' "$scratch/out-many/Many.ai.qlpreview/Preview.html" | wc -l)
more=$(grep -o 'and [0-9]* more pages' "$scratch/out-many/Many.ai.qlpreview/Preview.html")
echo "$count-page document: $shown pages in the strip, \"$more\"; $(stat -c %s "$scratch/Many.ai") bytes"

{ read -r a; read -r b; } < <("$scratch/alternate-runs" "$runs" 1 "${many[@]}" ::: "${one[@]}" \
    | awk '{ printf "%.1f\n", $1 / 1000 }')

peaks() { # command... -> "largest-process-MB together-MB"
    # The command waits a moment for the sampler to start (python takes longer than a preview does).
    /usr/bin/time -v -o "$scratch/time" sh -c 'sleep 0.5; exec "$@"' sh "$@" >/dev/null 2>&1 &
    local timer=$!
    python3 "$top/bench/tree-peak.py" "$timer" >"$scratch/tree" &
    local sampler=$!
    wait "$timer"
    wait "$sampler"
    printf '%s %s' "$(awk -F': ' '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$scratch/time")" "$(cat "$scratch/tree")"
}
read -r manyLargest manyTogether < <(peaks "${many[@]}"; echo)
read -r oneLargest oneTogether < <(peaks "${one[@]}"; echo)

echo "median of $runs alternating runs, $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-34s %10s %16s %17s\n' "vistrel preview" "median-ms" "peak-process-MB" "peak-together-MB"
printf '%-34s %10s %16s %17s\n' "$count pages (50 in the strip)" "$a" "$manyLargest" "$manyTogether"
printf '%-34s %10s %16s %17s\n' "1 page" "$b" "$oneLargest" "$oneTogether"
echo "ratio ($count pages / 1 page): $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2fx", (b > 0 ? a / b : 0) }') (goal: at most 3x)"
