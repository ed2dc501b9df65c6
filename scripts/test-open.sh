#!/usr/bin/env bash
# `vistrel open` as a double-click runs it: the previews go under ${XDG_CACHE_HOME:-~/.cache}/vistrel/
# previews/ and each page is handed to the browser through `gio open`, else `xdg-open`. Stand-ins for
# both sit first on PATH and record, one argument a line, what they were asked; the page they are
# given must be the preview's, there on disk. A name full of shell characters must arrive as the one
# argument it is (nothing run through a shell). Prints "N passed, M failed" last.
set -uo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
vistrel="${VISTREL:-$build/vistrel}"
scratch="$(mktemp -d /tmp/vistrel-open-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
[ -x "$vistrel" ] || { echo "no $vistrel (run ./run build first)"; echo "0 passed, 1 failed"; exit 1; }

passed=0 failed=0
check() {
    if [ "$1" = 0 ]; then
        echo "ok   $2"
        passed=$((passed + 1))
    else
        echo "FAIL $2"
        failed=$((failed + 1))
    fi
}

# A stand-in opener: records its arguments (one a line, after a line naming itself) and exits with
# the status given in the environment.
stand_in() {
    local name="$1" folder="$2"
    mkdir -p "$folder"
    cat >"$folder/$name" <<STANDIN
#!/bin/sh
{ echo "== $name"; for argument in "\$@"; do printf '%s\n' "\$argument"; done; } >>"$scratch/asked"
[ "\${STAND_IN_STATUS_$(echo "$name" | tr -c 'a-z\n' '_'):-0}" = 0 ] || echo "$name: cannot start the browser (stand-in)" >&2
exit \${STAND_IN_STATUS_$(echo "$name" | tr -c 'a-z\n' '_'):-0}
STANDIN
    chmod +x "$folder/$name"
}
stand_in gio "$scratch/bin"
stand_in xdg-open "$scratch/bin"
stand_in xdg-open "$scratch/xdg-only"

odd="$scratch/documents/R&D \$(touch ran) \`touch ran\`; 'quoted' #1.indd"
mkdir -p "$scratch/documents" "$scratch/home"
cp "$top/tests/corpus/indd/testINDD.indd" "$scratch/documents/testINDD.indd"
cp "$top/tests/corpus/indd/testINDD.indd" "$odd"
cp "$top/tests/corpus/eps/tiger.eps" "$scratch/documents/tiger.eps"
printf 'not a document\n' >"$scratch/documents/notes.txt"

# Runs vistrel open with the stand-ins first on PATH; what it printed goes to $scratch/said.
open_with() {
    local path="$1"
    shift
    rm -f "$scratch/asked"
    # From the scratch folder: a name that ran as a command would leave "ran" there.
    cd "$scratch" && env -i HOME="$scratch/home" PATH="$path:/usr/bin:/bin" ${CACHE:+XDG_CACHE_HOME="$CACHE"} ${GIO_STATUS:+STAND_IN_STATUS_gio="$GIO_STATUS"} \
        ${XDG_STATUS:+STAND_IN_STATUS_xdg_open="$XDG_STATUS"} ${NO_DISPLAY:-DISPLAY=:0} \
        "$vistrel" open "$@" >"$scratch/said" 2>&1
}
# The file:// URL's path, decoded.
url_path() { /usr/bin/python3 -c 'import sys, urllib.parse; print(urllib.parse.unquote(urllib.parse.urlparse(sys.argv[1]).path))' "$1"; }

open_with "$scratch/bin" "$scratch/documents/testINDD.indd"
check $? "vistrel open exits 0 when the page was opened"
asked="$(cat "$scratch/asked" 2>/dev/null)"
[ "$(echo "$asked" | sed -n 1,2p)" = "$(printf '== gio\nopen')" ]
check $? "the page goes to gio open"
url="$(echo "$asked" | sed -n 3p)"
page="$(url_path "$url")"
[[ "$url" == file://* ]] && [ "$page" = "$scratch/home/.cache/vistrel/previews/testINDD.indd.qlpreview/Preview.html" ] && [ -s "$page" ]
check $? "... with the preview page under ~/.cache/vistrel/previews, written there ($url)"
grep -q 'Preview.tiff\|<img' "$page"
check $? "... and the page shows the document's picture"
grep -qxF "$url" "$scratch/said"
check $? "vistrel open prints the page's address"

CACHE="$scratch/cache" open_with "$scratch/bin" "$odd" "$scratch/documents/tiger.eps"
check $? "two documents, one named with shell characters, both opened"
mapfile -t urls < <(grep '^file://' "$scratch/asked")
[ "${#urls[@]}" = 2 ] && [ "$(grep -c '^open$' "$scratch/asked")" = 2 ]
check $? "each page goes to the browser in a call of its own"
first="$(url_path "${urls[0]:-}")"
[ "$first" = "$scratch/cache/vistrel/previews/$(basename "$odd").qlpreview/Preview.html" ] && [ -s "$first" ]
check $? "XDG_CACHE_HOME is honoured, and the odd name arrives whole as one argument"
[ ! -e "$scratch/ran" ]
check $? "nothing in the name was run"

GIO_STATUS=4 open_with "$scratch/bin" "$scratch/documents/testINDD.indd"
check $? "when gio cannot open the page, xdg-open does"
[ "$(grep -c '^== ' "$scratch/asked")" = 2 ] && grep -qx '== xdg-open' "$scratch/asked"
check $? "... after gio was tried"

# No display, or no browser that starts: one line with the address to open by hand, and a non-zero
# exit; the openers' own complaints stay out of it.
NO_DISPLAY=WAYLAND_DISPLAY= open_with "$scratch/bin" "$scratch/documents/testINDD.indd"
status=$?
[ "$status" -ne 0 ] && [ ! -e "$scratch/asked" ] && grep -q '^vistrel: no display: open this URL: file:///.*testINDD.indd.qlpreview/Preview.html$' "$scratch/said" \
    && [ "$(grep -vc '^file://' "$scratch/said")" = 1 ]
check $? "no display: non-zero exit ($status), no browser, one line with the URL: $(head -c 300 "$scratch/said")"
GIO_STATUS=4 XDG_STATUS=3 open_with "$scratch/bin" "$scratch/documents/testINDD.indd"
status=$?
[ "$status" -ne 0 ] && grep -q '^vistrel: the browser did not start: open this URL: file:///' "$scratch/said" \
    && [ "$(grep -vc '^file://' "$scratch/said")" = 1 ] && ! grep -q 'stand-in' "$scratch/said"
check $? "a browser that refuses to start: non-zero exit ($status), one line with the URL: $(head -c 300 "$scratch/said")"

# Without gio anywhere on PATH (a device node hides this machine's own, so it is not a program).
rm -f "$scratch/asked"
hide=()
[ -e /usr/bin/gio ] && hide=(--ro-bind /dev/null /usr/bin/gio)
bwrap --dev-bind / / "${hide[@]}" env -i HOME="$scratch/home" DISPLAY=:0 PATH="$scratch/xdg-only:/usr/bin:/bin" \
    "$vistrel" open "$scratch/documents/testINDD.indd" >"$scratch/said" 2>&1
[ $? = 0 ] && [ "$(grep -c '^== ' "$scratch/asked")" = 1 ] && grep -qx '== xdg-open' "$scratch/asked"
check $? "without gio, xdg-open opens the page"

# A document that looks damaged still gets its page, which says so (as preview writes it).
for case in "notes.txt:not a type vistrel reads" "missing.indd:a file that is not there"; do
    open_with "$scratch/bin" "$scratch/documents/${case%%:*}"
    status=$?
    [ "$status" -ne 0 ] && [ ! -e "$scratch/asked" ] && [ "$(wc -l <"$scratch/said")" = 1 ] && grep -qF "${case%%:*}" "$scratch/said"
    check $? "${case#*:}: non-zero exit ($status), no browser started, one line that names it: $(head -c 200 "$scratch/said")"
done

open_with "$scratch/bin"
[ $? = 2 ] && grep -q 'at least one FILE' "$scratch/said"
check $? "no FILE: usage error"

env -i PATH="$scratch/bin:/usr/bin:/bin" "$vistrel" open "$scratch/documents/testINDD.indd" >"$scratch/said" 2>&1
[ $? = 1 ] && grep -q 'HOME or XDG_CACHE_HOME' "$scratch/said"
check $? "neither HOME nor XDG_CACHE_HOME: says so, writes nothing"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
