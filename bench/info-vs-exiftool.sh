#!/usr/bin/env bash
# Whole-process comparison: `vistrel info --json` against `exiftool -j -XMP:all` on every test
# document vistrel answers (alternating runs, bench/alternate-runs.c), medians and the ratio per document;
# then the start-up floor (an empty C++ program and `vistrel --help`) and one request on a 1 MB and a
# 200 MB document (generated in /tmp, removed afterwards).
#   bench/info-vs-exiftool.sh [BUILD_DIR]      (default: build; RUNS=100 rounds by default)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build}"
corpus="$top/tests/corpus"
vistrel="$build/vistrel"
runs="${RUNS:-100}"
[ -x "$vistrel" ] || { echo "no $vistrel: build first (./run build)" >&2; exit 1; }
command -v exiftool >/dev/null || { echo "exiftool is missing: apt-get install libimage-exiftool-perl" >&2; exit 1; }

scratch="$(mktemp -d /tmp/vistrel-bench-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT

# The command as people run it: installed (here into a prefix of our own). The linker's freshly
# written file is mapped more slowly from the page cache than the same bytes copied, by about a third
# of a millisecond here; an installed copy, or any file read back from disk, does not have that.
"$build/vistrel" install --prefix "$scratch/prefix" >/dev/null
vistrel="$scratch/prefix/bin/vistrel"

# The floor: a process that loads only the C++ runtime.
printf 'int main() { return 0; }\n' >"$scratch/empty.cpp"
g++ -O2 "$scratch/empty.cpp" -o "$scratch/empty"

# Illustrator documents of 1 MB and 200 MB with their packet at the start.
make_document() {
    local path="$1" megabytes="$2"
    printf '%%PDF-1.5\n<x:xmpmeta xmlns:x="adobe:ns:meta/"><xmp:CreatorTool>bench</xmp:CreatorTool><xmpTPg:Fonts><rdf:Bag><rdf:li rdf:parseType="Resource"><stFnt:fontName>F</stFnt:fontName><stFnt:fontFamily>F</stFnt:fontFamily></rdf:li></rdf:Bag></xmpTPg:Fonts></x:xmpmeta>\n' >"$path"
    head -c $((megabytes * 1024 * 1024)) /dev/urandom >>"$path"
}
make_document "$scratch/small.ai" 1
make_document "$scratch/large.ai" 200


# Per document, alternating: vistrel, exiftool, vistrel, exiftool... so that a change in the
# machine's load falls on both alike; each run spawned and timed without a shell in between (bash's
# own fork and exec, 3 to 4 ms here, would otherwise be added to both sides and hide most of the ratio).
cc -O2 "$top/bench/alternate-runs.c" -o "$scratch/alternate-runs"
measured() { # document -> "vistrel_us exiftool_us"
    "$scratch/alternate-runs" "$runs" 3 "$vistrel" info --json "$1" ::: exiftool -j -XMP:all "$1" | paste -sd' '
}
echo "vistrel info --json against exiftool -j -XMP:all, medians of $runs alternating runs each (no shell between)"
printf '| document | vistrel [ms] | exiftool [ms] | ratio |\n|---|---|---|---|\n'
while IFS= read -r document; do
    # Only documents vistrel answers: a refused file would time the refusal.
    "$vistrel" info --json "$corpus/$document" >/dev/null 2>&1 || continue
    read -r v e < <(measured "$corpus/$document")
    awk -v d="$document" -v v="$v" -v e="$e" 'BEGIN { printf "| %s | %.2f | %.1f | %.1fx |\n", d, v / 1000, e / 1000, (v > 0 ? e / v : 0) }'
done < <(cd "$corpus" && find . -type f ! -name README.md | sed 's|^\./||' | sort)
echo

# The floor, under the same alternation: a process that does nothing and vistrel printing its usage
# take what no answer can go below; with them the large-document requests, each against exiftool
# on the smallest corpus document (its quickest answer).
floor_document="$corpus/eps/tiger.eps"
labels=("empty C++ program" "vistrel --help" "vistrel info --json (1 MB document)" "vistrel info --json (200 MB document)"
    "exiftool -j -XMP:all eps/tiger.eps")
mapfile -t floor < <("$scratch/alternate-runs" "$runs" 3 "$scratch/empty" ::: "$vistrel" --help \
    ::: "$vistrel" info --json -c com.adobe.illustrator.ai-image "$scratch/small.ai" \
    ::: "$vistrel" info --json -c com.adobe.illustrator.ai-image "$scratch/large.ai" \
    ::: exiftool -j -XMP:all "$floor_document")
echo "start-up floor, medians of $runs alternating runs"
printf '| command | median [ms] | exiftool on tiger.eps / this |\n|---|---|---|\n'
for index in "${!labels[@]}"; do
    awk -v l="${labels[$index]}" -v t="${floor[$index]}" -v e="${floor[4]}" 'BEGIN { printf "| %s | %.2f | %.1fx |\n", l, t / 1000, e / t }'
done
