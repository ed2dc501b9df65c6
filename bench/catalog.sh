#!/usr/bin/env bash
# The catalogue, whole process, against info over the same archive:
#   - an archive of DOCUMENTS documents (default 10000): half copies of the test documents (ai, eps,
#     indd, inx), half generated EPS files (fonts, a link, A4/Letter/other pages), in nested folders;
#   - a first `vistrel catalog update` (a new catalogue each run) against `vistrel info -r --json`
#     and `vistrel info -r --json --preflight` (what update reads: the fonts installed, the links
#     found); an update with nothing changed, and one with 1% of the documents touched, against the
#     first;
#   - find and report on a catalogue of ROWS documents (default 100000), its rows made directly from
#     the archive's (copies under other paths).
# Runs alternate between the contenders (RUNS rounds, default 3); medians and ratios are printed.
#   bench/catalog.sh [BUILD_DIR]          DOCUMENTS=1000 ROWS=10000 RUNS=1 bench/catalog.sh for a quick look
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build}"
vistrel="$build/vistrel"
corpus="$top/tests/corpus"
documents="${DOCUMENTS:-10000}"
rows="${ROWS:-100000}"
runs="${RUNS:-3}"
[ -x "$vistrel" ] || { echo "no $vistrel: build first (./run build)" >&2; exit 1; }

scratch="$(mktemp -d /tmp/vistrel-catalog-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
archive="$scratch/archive"

sources=()
while IFS= read -r file; do sources+=("$file"); done < <(cd "$corpus" && ls ai/* eps/* indd/* inx/* | sort)
sizes=("0 0 595 842" "0 0 612 792" "0 0 842 595" "0 0 300 200")
for ((index = 0; index < documents; index++)); do
    folder="$archive/$((index / 1000))/$((index / 100 % 10))"
    mkdir -p "$folder"
    if ((index % 2 == 0)); then
        source="${sources[index / 2 % ${#sources[@]}]}"
        cp "$corpus/$source" "$folder/${index}-$(basename "$source")"
    else
        printf '%%!PS-Adobe-3.0 EPSF-3.0\n%%%%Creator: Generator Tool %d\n%%%%BoundingBox: %s\n%%%%DocumentFonts: Helvetica-Bold GenFont-%d\n%%%%DocumentFiles: /nowhere/image-%d.tif\n%%%%Pages: 1\n%%%%EndComments\nshowpage\n%%%%EOF\n' \
            $((index % 7)) "${sizes[index / 2 % 4]}" $((index % 50)) "$index" >"$folder/${index}-job.eps"
    fi
done
echo "archive: $(find "$archive" -type f | wc -l) documents ($((documents / 2)) copies of ${#sources[@]} test documents, the rest generated)"

now() { echo "${EPOCHREALTIME/./}"; }
timed() { # label command...: appends the run's milliseconds to $scratch/times.label
    local label="$1" start end
    shift
    start=$(now)
    "$@" >/dev/null 2>&1 || true
    end=$(now)
    echo "$(((end - start) / 1000))" >>"$scratch/times.$label"
}
median_ms() { sort -n "$scratch/times.$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
ratio() { awk -v a="$(median_ms "$1")" -v b="$(median_ms "$2")" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'; }

kept="$scratch/kept.sqlite"
"$vistrel" catalog update --db "$kept" "$archive" >/dev/null
first_update() { rm -f "$scratch/first.sqlite"*; "$vistrel" catalog update --db "$scratch/first.sqlite" "$archive"; }
mapfile -t files < <(find "$archive" -type f | sort)
touch_one_percent() { # round: a different 1% each round, its times moved by a second
    local round="$1" step=100 index
    for ((index = round; index < ${#files[@]}; index += step)); do touch -d "@$((1700000000 + round))" "${files[index]}"; done
}
for ((round = 0; round < runs; round++)); do
    timed info "$vistrel" info -r --json "$archive"
    timed info_preflight "$vistrel" info -r --json --preflight "$archive"
    timed first first_update
    timed unchanged "$vistrel" catalog update --db "$kept" "$archive"
    touch_one_percent "$round"
    timed changed "$vistrel" catalog update --db "$kept" "$archive"
done
echo
echo "update over $documents documents, median of $runs (ms):"
printf '  %-40s %8s\n' "info -r --json" "$(median_ms info)" "info -r --json --preflight" "$(median_ms info_preflight)" \
    "catalog update, first" "$(median_ms first)" "catalog update, nothing changed" "$(median_ms unchanged)" \
    "catalog update, 1% changed" "$(median_ms changed)"
echo "  first update / info -r --json:             $(ratio first info)   (asked: within 1.5)"
echo "  first update / info -r --json --preflight: $(ratio first info_preflight)"
echo "  nothing changed / first update:            $(ratio unchanged first)   (asked: at most 0.05)"
echo "  1% changed / first update:                 $(ratio changed first)   (asked: at most 0.10)"

# ROWS documents: the archive's rows copied under other paths until there are enough.
big="$scratch/big.sqlite"
cp "$kept" "$big"
python3 - "$big" "$rows" <<'EOF'
import sqlite3, sys
database = sqlite3.connect(sys.argv[1])
wanted = int(sys.argv[2])
columns = "device, inode, size, mtime_ns, content_type, has_metadata, pdf_compatible, creator_tool, title, creation_date, author, page_count, missing_fonts, missing_links, warning, error, thumbnail"
(base,) = database.execute("SELECT count(*) FROM documents").fetchone()
copy = 1
while database.execute("SELECT count(*) FROM documents").fetchone()[0] < wanted:
    prefix = b"/copy-%d" % copy
    database.execute("CREATE TEMP TABLE pairs AS SELECT id AS old, NULL AS new FROM documents WHERE id IN (SELECT id FROM documents ORDER BY id LIMIT ?) AND path NOT LIKE '/copy-%'", (base,))
    database.execute(f"INSERT INTO documents (path, {columns}) SELECT ? || path, {columns} FROM documents WHERE id IN (SELECT old FROM temp.pairs) ORDER BY id", (prefix,))
    database.execute("UPDATE temp.pairs SET new = (SELECT d.id FROM documents d, documents o WHERE o.id = temp.pairs.old AND d.path = ? || o.path)", (prefix,))
    for table, rest in (("lines", "info"), ("pages", "number, width, height, paper"), ("fonts", "font_name, font_family, font_type, font_file_name, installed"),
                        ("links", "image_name, image_path, found, found_path"), ("swatches", "swatch_name, segment, mode, type, tint, colour")):
        database.execute(f"INSERT INTO {table} SELECT p.new, {rest} FROM {table} t JOIN temp.pairs p ON p.old = t.document_id ORDER BY t.rowid")
    database.execute("DROP TABLE temp.pairs")
    database.commit()
    copy += 1
database.execute(f"DELETE FROM documents WHERE id IN (SELECT id FROM documents ORDER BY id DESC LIMIT (SELECT max(0, count(*) - ?) FROM documents))", (wanted,))
database.commit()
database.execute("PRAGMA wal_checkpoint(TRUNCATE)")
database.close()
EOF
count="$("$vistrel" catalog sql --db "$big" 'SELECT count(*) FROM documents')"
echo
echo "find and report on $count documents, median of $((runs * 3)) (ms; asked: under 100 each):"
queries=("--font Helvetica-Bold" "--font GenFont-7 --page-size A4" "--spot 'PANTONE Warm Red CV'" "--creator 'Tool 3' --missing-links"
    "--font-not-installed" "--page-size Letter --json")
for ((round = 0; round < runs * 3; round++)); do
    for index in "${!queries[@]}"; do
        eval "timed find_$index \"\$vistrel\" catalog find --db \"\$big\" ${queries[index]}"
    done
    timed report "$vistrel" catalog report --db "$big"
done
for index in "${!queries[@]}"; do
    answers="$(eval "\"\$vistrel\" catalog find --db \"\$big\" ${queries[index]}" | wc -l)"
    printf '  %-50s %6s  (%s documents)\n' "find ${queries[index]}" "$(median_ms "find_$index")" "$answers"
done
printf '  %-50s %6s\n' "report" "$(median_ms report)"
