#!/usr/bin/env bash
# Whole-process comparison of `vistrel thumbnail -s SIZE` with the command a user would run instead
# on the same file at the same output size: `pdftoppm -png -scale-to SIZE -singlefile` for the
# documents that are PDF inside, `gs -dSAFER -dEPSCrop -sDEVICE=pngalpha` at the resolution that
# gives SIZE for the PostScript ones. Every corpus document whose picture is rendered is measured,
# runs alternating between the two commands, medians compared; and against evince-thumbnailer where it is
# installed (apt-get install evince). Then a 14400 pt page against an A4
# page, and the peak memory (from /usr/bin/time -v) of each thumbnail.
#   bench/thumbnail-vs-engines.sh [BUILD_DIR] [SIZE]     RUNS=N (default 15)
set -uo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build}"
size="${2:-256}"
runs="${RUNS:-15}"
vistrel="$build/vistrel"
[ -x "$vistrel" ] || { echo "no $vistrel: build first (./run build)" >&2; exit 1; }
command -v pdftoppm >/dev/null || { echo "pdftoppm is missing: apt-get install poppler-utils" >&2; exit 1; }
scratch="$(mktemp -d /tmp/vistrel-bench-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
# Runs alternate between the two commands, each spawned and timed without a shell in between.
cc -O2 "$top/bench/alternate-runs.c" -o "$scratch/alternate-runs"
export HOME="$scratch/home"
mkdir -p "$HOME"

peak_mb() { # command... -> peak resident MB of its largest process
    /usr/bin/time -v -o "$scratch/time" "$@" >/dev/null 2>&1
    awk -F': ' '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$scratch/time"
}

compare() { # label, then the two commands separated by --
    local label="$1"
    shift
    local ours=() theirs=() seen=0
    for word in "$@"; do
        if [ "$word" = "--" ]; then seen=1; elif [ $seen = 0 ]; then ours+=("$word"); else theirs+=("$word"); fi
    done
    local a b
    { read -r a; read -r b; } < <("$scratch/alternate-runs" "$runs" 1 "${ours[@]}" ::: "${theirs[@]}" \
        | awk '{ printf "%.2f\n", $1 / 1000 }')
    printf '%-48s %9s %9s %7s %7s\n' "$label" "$a" "$b" "$(echo "scale=2; $a / $b" | bc)" "$(peak_mb "${ours[@]}")"
}

printf '%-48s %9s %9s %7s %7s\n' "document (thumbnail -s $size)" "ours-ms" "engine-ms" "ratio" "peak-MB"
while IFS= read -r -d '' file; do
    relative="${file#"$top/tests/corpus/"}"
    info="$("$vistrel" info --json --picture "$file" 2>/dev/null)" || continue
    source="$(printf '%s' "$info" | sed -n 's/.*"pictureSource": *"\([^"]*\)".*/\1/p')"
    case "$source" in render | render-fallback) ;; *) continue ;; esac
    if head -c 1024 "$file" | grep -aq '%PDF-'; then
        compare "$relative (pdftoppm)" "$vistrel" thumbnail -s "$size" "$file" "$scratch/ours.png" -- \
            pdftoppm -png -scale-to "$size" -singlefile "$file" "$scratch/theirs"
    else
        # gs's resolution for the same longest side, from the bounding box in the picture's size.
        read -r width height < <(printf '%s' "$info" | sed -n 's/.*"pictureSize": *\[ *\([0-9.]*\), *\([0-9.]*\) *\].*/\1 \2/p')
        [ -n "${width:-}" ] || continue
        longer=$(awk -v w="$width" -v h="$height" 'BEGIN { print (w > h ? w : h) }')
        resolution=$(awk -v s="$size" -v l="$longer" 'BEGIN { printf "%.4f", 72 * s / l }')
        compare "$relative (gs)" "$vistrel" thumbnail -s "$size" "$file" "$scratch/ours.png" -- \
            gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -dLastPage=1 -sDEVICE=pngalpha -r"$resolution" \
            -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -sOutputFile="$scratch/theirs.png" "$file"
    fi
    # The thumbnailer GNOME would run otherwise, on a copy named as its type (it goes by the name).
    if command -v evince-thumbnailer >/dev/null; then
        case "$file" in *.eps | *.ai) copy="$file" ;; *) copy="$scratch/document.ai"; cp "$file" "$copy" ;; esac
        compare "$relative (evince-thumbnailer)" "$vistrel" thumbnail -s "$size" "$copy" "$scratch/ours.png" -- \
            evince-thumbnailer -s "$size" "$copy" "$scratch/theirs.png"
    fi
done < <(find "$top/tests/corpus" -type f ! -name README.md -print0 | sort -z)

echo
python3 "$top/scripts/make-hostile-fixtures.py" "$scratch/pages" >/dev/null
rm -f "$scratch/pages/sparse-20g.ai"
compare "14400 x 14400 pt page vs A4 page (both ours)" "$vistrel" thumbnail -s "$size" "$scratch/pages/huge-page-14400.ai" "$scratch/ours.png" -- \
    "$vistrel" thumbnail -s "$size" "$scratch/pages/a4.ai" "$scratch/ours.png"
compare "14400 x 14400 pt page (pdftoppm)" "$vistrel" thumbnail -s "$size" "$scratch/pages/huge-page-14400.ai" "$scratch/ours.png" -- \
    pdftoppm -png -scale-to "$size" -singlefile "$scratch/pages/huge-page-14400.ai" "$scratch/theirs"
