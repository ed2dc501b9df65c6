#!/usr/bin/env bash
# Whole-process comparison: `vistrel info --json` against `exiftool -j -XMP:all` on every test
# document vistrel answers (with hyperfine -N when installed, else alternating runs timed from bash),
# medians and the ratio per document;
# then the start-up floor (an empty C++ program and `vistrel --help`) and one request on a 1 MB and a
# 200 MB document (generated in /tmp, removed afterwards).
#   bench/info-vs-exiftool.sh [BUILD_DIR]      (default: build; RUNS=100 rounds by default)
# The second part uses hyperfine when installed (apt-get install hyperfine), else a timed loop.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build}"
corpus="$top/tests/corpus"
vistrel="$build/vistrel"
runs="${RUNS:-100}"
[ -x "$vistrel" ] || { echo "no $vistrel: build first (./run build)" >&2; exit 1; }

scratch="$(mktemp -d /tmp/vistrel-bench-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT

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

documents=("$corpus/ai/fixture-adobe-illustrator.pdf" "$corpus/indd/testINDD.indd" "$corpus/eps/eps-nested_xmp_ai-cs5-lev3.eps")

# Per document, alternating: vistrel, exiftool, vistrel, exiftool... so that the machine's load
# falls on both alike. Times in microseconds from bash's clock, which starts no process.
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
alternate() { # document -> "vistrel_us exiftool_us"
    local document="$1" start end
    : >"$scratch/v" ; : >"$scratch/e"
    for ((i = 0; i < 3; i++)); do "$vistrel" info --json "$document" >/dev/null 2>&1 || true; exiftool -j -XMP:all "$document" >/dev/null 2>&1 || true; done
    for ((i = 0; i < runs; i++)); do
        start=${EPOCHREALTIME/./}; "$vistrel" info --json "$document" >/dev/null 2>&1 || true; end=${EPOCHREALTIME/./}
        echo $((end - start)) >>"$scratch/v"
        start=${EPOCHREALTIME/./}; exiftool -j -XMP:all "$document" >/dev/null 2>&1 || true; end=${EPOCHREALTIME/./}
        echo $((end - start)) >>"$scratch/e"
    done
    echo "$(median <"$scratch/v") $(median <"$scratch/e")"
}
# With hyperfine, each pair is timed without a shell in between (-N): bash's own fork and exec
# (3 to 4 ms here) would otherwise be added to both sides and hide most of the ratio.
measured() { # document -> "vistrel_us exiftool_us"
    local document="$1"
    if command -v hyperfine >/dev/null; then
        hyperfine -N --warmup 3 --runs "$runs" --export-json "$scratch/pair.json" "$vistrel info --json $document" \
            "exiftool -j -XMP:all $document" >/dev/null 2>&1
        python3 -c 'import json, sys; r = json.load(open(sys.argv[1]))["results"]; print(round(r[0]["median"] * 1e6), round(r[1]["median"] * 1e6))' "$scratch/pair.json"
    else
        alternate "$document"
    fi
}
if command -v hyperfine >/dev/null; then
    echo "vistrel info --json against exiftool -j -XMP:all, medians of $runs runs each (hyperfine -N, no shell)"
else
    echo "vistrel info --json against exiftool -j -XMP:all, medians of $runs alternating runs from bash"
fi
printf '| document | vistrel [ms] | exiftool [ms] | ratio |\n|---|---|---|---|\n'
while IFS= read -r document; do
    # Only documents vistrel answers: a refused file would time the refusal.
    "$vistrel" info --json "$corpus/$document" >/dev/null 2>&1 || continue
    read -r v e < <(measured "$corpus/$document")
    awk -v d="$document" -v v="$v" -v e="$e" 'BEGIN { printf "| %s | %.2f | %.1f | %.1fx |\n", d, v / 1000, e / 1000, (v > 0 ? e / v : 0) }'
done < <(cd "$corpus" && find . -type f ! -name README.md | sed 's|^\./||' | sort)
echo

mean_ms() { # command... -> mean wall time in ms over $runs runs
    local start end
    for _ in 1 2 3 4 5; do "$@" >/dev/null 2>&1 || true; done
    start=$(date +%s%N)
    for ((i = 0; i < runs; i++)); do "$@" >/dev/null 2>&1 || true; done
    end=$(date +%s%N)
    local micro=$(((end - start) / runs / 1000))
    printf '%d.%02d' $((micro / 1000)) $((micro % 1000 / 10))
}

if command -v hyperfine >/dev/null; then
    commands=("$scratch/empty" "$vistrel --help")
    for document in "${documents[@]}"; do
        commands+=("$vistrel info --json $document" "exiftool -j -XMP:all $document")
    done
    commands+=("$vistrel info --json -c com.adobe.illustrator.ai-image $scratch/small.ai"
        "$vistrel info --json -c com.adobe.illustrator.ai-image $scratch/large.ai")
    hyperfine -N --warmup 5 --runs "$runs" --export-markdown "$scratch/results.md" "${commands[@]}" >/dev/null
    sed -e "s|$scratch|/tmp|g" -e "s|$corpus/||g" -e "s|$build/||g" "$scratch/results.md"
else
    printf '| command | mean [ms] |\n|---|---|\n'
    printf '| empty program | %s |\n' "$(mean_ms "$scratch/empty")"
    printf '| vistrel --help | %s |\n' "$(mean_ms "$vistrel" --help)"
    for document in "${documents[@]}"; do
        printf '| vistrel info --json %s | %s |\n' "${document#$corpus/}" "$(mean_ms "$vistrel" info --json "$document")"
        printf '| exiftool -j -XMP:all %s | %s |\n' "${document#$corpus/}" "$(mean_ms exiftool -j -XMP:all "$document")"
    done
    printf '| vistrel info 1 MB | %s |\n' "$(mean_ms "$vistrel" info --json -c com.adobe.illustrator.ai-image "$scratch/small.ai")"
    printf '| vistrel info 200 MB | %s |\n' "$(mean_ms "$vistrel" info --json -c com.adobe.illustrator.ai-image "$scratch/large.ai")"
fi
