#!/usr/bin/env bash
# Whole archives, whole process: a generated archive of DOCUMENTS documents (default 1000), copies of
# the test documents of every type in nested folders (/tmp, removed afterwards), answered
#   - by `vistrel info -r --json` against `exiftool -r -j -XMP:all` and against one `vistrel info
#     --json` process per file (what a script looping over files does);
#   - by `vistrel thumbnail --cache -r` (fresh cache each run) and by `vistrel info -r --json
#     --thumbnails DIR` (facts and pictures in one pass) against one `vistrel thumbnail` process per
#     file, one after another (what a file manager does), for the whole archive and for the
#     documents of each kind (ai, eps, indd, inx: the folders of the test corpus) on their own.
# Runs alternate between the contenders (RUNS rounds, default 3); medians, files per second and
# ratios are printed.
#   bench/archive.sh [BUILD_DIR]        (exiftool: apt-get install libimage-exiftool-perl)
#   DOCUMENTS=200 RUNS=1 SKIP_THUMBNAILS=1 bench/archive.sh   for a quicker look
#   SKIP_KINDS=1 leaves out the runs per kind
# Last, the peak resident memory of a batch with one worker (the worker and the engines it keeps).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build}"
vistrel="$build/vistrel"
corpus="$top/tests/corpus"
documents="${DOCUMENTS:-1000}"
runs="${RUNS:-3}"
[ -x "$vistrel" ] || { echo "no $vistrel: build first (./run build)" >&2; exit 1; }
command -v exiftool >/dev/null || { echo "exiftool is missing: apt-get install libimage-exiftool-perl" >&2; exit 1; }

scratch="$(mktemp -d /tmp/vistrel-archive-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
archive="$scratch/archive"

# Every document type: Illustrator (PostScript- and PDF-based), EPS (plain, DOS, nested XMP),
# InDesign and its interchange format, in folders three deep below one folder per kind, ten to a folder.
sources=()
while IFS= read -r file; do sources+=("$file"); done < <(cd "$corpus" && ls ai/* eps/* indd/* inx/* | sort)
for ((index = 0; index < documents; index++)); do
    source="${sources[index % ${#sources[@]}]}"
    folder="$archive/${source%%/*}/$((index / 100))/$((index / 10 % 10))"
    mkdir -p "$folder"
    name="$(basename "$source")"
    cp "$corpus/$source" "$folder/${index}-${name}"
done
count=$(find "$archive" -type f | wc -l)
echo "archive: $count documents of ${#sources[@]} kinds in $(find "$archive" -mindepth 1 -type d | wc -l) folders"

now() { echo "${EPOCHREALTIME/./}"; } # microseconds, without starting a process

# label command...: appends the run's seconds to $scratch/times.label
timed() {
    local label="$1" start end
    shift
    start=$(now)
    "$@" >/dev/null 2>&1 || true
    end=$(now)
    echo "$(((end - start) / 1000))" >>"$scratch/times.$label"
}

median_ms() { sort -n "$scratch/times.$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

per_file_info() { find "$archive" -type f -exec "$vistrel" info --json {} \;; }
kinds=()
for kind in "$archive"/*/; do kinds+=("$(basename "$kind")"); done
per_file_thumbnail() { # [FOLDER]
    local out="$scratch/thumbs"
    rm -rf "$out"
    mkdir -p "$out"
    local index=0
    while IFS= read -r file; do
        "$vistrel" thumbnail -s 256 "$file" "$out/$index.png" || true
        index=$((index + 1))
    done < <(find "${1:-$archive}" -type f | sort)
}
cache_fill() { rm -rf "$scratch/cache"; XDG_CACHE_HOME="$scratch/cache" "$vistrel" thumbnail --cache -r -s large "${1:-$archive}"; }
info_thumbnails() { rm -rf "$scratch/pictures"; "$vistrel" info -r --json --thumbnails "$scratch/pictures" -s 256 "${1:-$archive}"; }

for ((round = 0; round < runs; round++)); do
    timed vistrel_info "$vistrel" info -r --json "$archive"
    timed exiftool exiftool -r -j -XMP:all "$archive"
    timed per_file_info per_file_info
    if [ -z "${SKIP_THUMBNAILS:-}" ]; then
        timed cache cache_fill
        timed info_thumbnails info_thumbnails
        timed per_file_thumbnail per_file_thumbnail
        if [ -z "${SKIP_KINDS:-}" ]; then
            for kind in "${kinds[@]}"; do
                timed "cache_$kind" cache_fill "$archive/$kind"
                timed "per_file_$kind" per_file_thumbnail "$archive/$kind"
            done
        fi
    fi
done

row() { # label description [documents]
    local ms
    ms=$(median_ms "$1")
    printf '| %s | %d | %s |\n' "$2" "$ms" "$(awk -v n="${3:-$count}" -v ms="$ms" 'BEGIN { printf "%.0f", (ms > 0 ? n * 1000 / ms : 0) }')"
}
ratio() { awk -v a="$(median_ms "$1")" -v b="$(median_ms "$2")" 'BEGIN { printf "%.1fx", (a > 0 ? b / a : 0) }'; }

echo
echo "median of $runs alternating runs, $(nproc) processors"
printf '| command | median [ms] | files/s |\n|---|---|---|\n'
row vistrel_info "vistrel info -r --json ARCHIVE"
row exiftool "exiftool -r -j -XMP:all ARCHIVE"
row per_file_info "one vistrel info --json process per file"
if [ -z "${SKIP_THUMBNAILS:-}" ]; then
    row cache "vistrel thumbnail --cache -r ARCHIVE"
    row info_thumbnails "vistrel info -r --json --thumbnails DIR ARCHIVE"
    row per_file_thumbnail "one vistrel thumbnail process per file"
fi
echo
echo "info -r against exiftool -r: $(ratio vistrel_info exiftool) faster"
echo "info -r against a process per file: $(ratio vistrel_info per_file_info) faster"
if [ -z "${SKIP_THUMBNAILS:-}" ]; then
    echo "thumbnail --cache against a process per file: $(ratio cache per_file_thumbnail) faster"
    echo "info --thumbnails against a process per file: $(ratio info_thumbnails per_file_thumbnail) faster"
    if [ -z "${SKIP_KINDS:-}" ]; then
        echo
        echo "per kind: thumbnail --cache -r KIND against one thumbnail process per file"
        printf '| kind | documents | --cache [ms] | per file [ms] | ratio |\n|---|---|---|---|---|\n'
        for kind in "${kinds[@]}"; do
            printf '| %s | %d | %d | %d | %s |\n' "$kind" "$(find "$archive/$kind" -type f | wc -l)" \
                "$(median_ms "cache_$kind")" "$(median_ms "per_file_$kind")" "$(ratio "cache_$kind" "per_file_$kind")"
        done
    fi
fi

# A worker and the engines it keeps running hold the memory of one request at most: the peak resident
# memory of the whole tree (the command, one worker, its engines) over the whole archive with -j 1.
if [ -z "${SKIP_THUMBNAILS:-}" ]; then
    rm -rf "$scratch/cache"
    # sh stays as the parent that tree-peak.py leaves out of the sum.
    XDG_CACHE_HOME="$scratch/cache" sh -c '"$@"; true' sh "$vistrel" thumbnail --cache -r -j 1 -s large "$archive" >/dev/null 2>&1 &
    peak=$(python3 "$top/bench/tree-peak.py" $!)
    wait || true
    echo
    echo "peak resident memory, thumbnail --cache -r -j 1 (the command, its worker and the worker's engines): $peak MB (a request's budget: 512 MB)"
fi
