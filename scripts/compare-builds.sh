#!/usr/bin/env bash
# Runs two builds over the same documents and says where their answers differ: for every file of
# tests/corpus (or the folders given), `info`, `info --json`, `info --json --picture`, a thumbnail
# (the PNG's bytes), a preview (the page folder, file by file) and `info -r` over the whole folder.
# Each answer is its exit status, standard output and standard error. Both builds run at the same
# paths, with the same fresh home, so that paths and settings in the answers cannot differ.
#   scripts/compare-builds.sh BUILD_A BUILD_B [FOLDER...]
# Prints one line per answer that differs and "N same, M different" last; exits 1 when any differs.
set -uo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -lt 2 ]; then
    echo "usage: $0 BUILD_A BUILD_B [FOLDER...]" >&2
    exit 2
fi
builds=("$(cd "$1" && pwd)" "$(cd "$2" && pwd)")
shift 2
folders=("$@")
[ ${#folders[@]} -gt 0 ] || folders=("$top/tests/corpus")
scratch="$(mktemp -d /tmp/vistrel-compare-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT

documents=()
while IFS= read -r -d '' file; do
    documents+=("$file")
done < <(find "${folders[@]}" -type f ! -name README.md -print0 | sort -z)

# answer NAME COMMAND...: the command's status and output, kept under the run's folder.
answer() {
    local name="$1"
    shift
    mkdir -p "$run/$(dirname "$name")"
    "$@" >"$run/$name.out" 2>"$run/$name.err"
    echo "$?" >"$run/$name.status"
}

for side in 0 1; do
    vistrel="${builds[$side]}/vistrel"
    run="$scratch/run"
    rm -rf "$run" "$scratch/home"
    mkdir -p "$run" "$scratch/home"
    export HOME="$scratch/home" XDG_DATA_HOME="$scratch/home/data" XDG_CACHE_HOME="$scratch/home/cache" \
        XDG_CONFIG_HOME="$scratch/home/config"
    index=0
    for document in "${documents[@]}"; do
        index=$((index + 1))
        key="$index-$(basename "$document")"
        answer "$key/info" "$vistrel" info "$document"
        answer "$key/json" "$vistrel" info --json "$document"
        answer "$key/picture" "$vistrel" info --json --picture "$document"
        mkdir -p "$run/$key/thumbnail" "$run/$key/preview"
        answer "$key/thumbnail-run" "$vistrel" thumbnail "$document" "$run/$key/thumbnail/thumbnail.png"
        answer "$key/preview-run" "$vistrel" preview -o "$run/$key/preview" "$document"
    done
    for folder in "${folders[@]}"; do
        answer "walk-$(basename "$folder")" "$vistrel" info -r --json -j 1 "$folder"
    done
    mv "$run" "$scratch/side$side"
done

same=0
different=0
while IFS= read -r -d '' path; do
    relative="${path#"$scratch/side0/"}"
    if cmp -s "$path" "$scratch/side1/$relative"; then
        same=$((same + 1))
    else
        different=$((different + 1))
        echo "differs: $relative"
    fi
done < <(find "$scratch/side0" -type f -print0 | sort -z)
while IFS= read -r -d '' path; do
    relative="${path#"$scratch/side1/"}"
    if [ ! -e "$scratch/side0/$relative" ]; then
        different=$((different + 1))
        echo "only in ${builds[1]}: $relative"
    fi
done < <(find "$scratch/side1" -type f -print0 | sort -z)
echo "${#documents[@]} documents; $same same, $different different"
[ "$different" -eq 0 ]
