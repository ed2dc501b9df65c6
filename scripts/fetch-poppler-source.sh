#!/usr/bin/env bash
# Fetches Debian's source of the poppler this machine has (the version of libpoppler-private-dev),
# with Debian's own patches applied, into DEST/src; DEST/version says which version it is. The PDF
# engine is linked with it statically: the shared libpoppler pulls some thirty libraries into every
# engine process (NSS and libtiff with theirs, which the engine never calls), and loading and
# binding them took a third of the engine's time on a small page. Without it the engine links the
# shared library.
#   scripts/fetch-poppler-source.sh DEST
# apt works in a state of its own under DEST, from the machine's own Debian sources asked for their
# source packages (deb-src); apt checks what it fetches against those archives' signed indexes.
# Nothing of the machine's apt configuration changes.
set -euo pipefail
# apt reads relative paths as relative to its own folders.
dest="$(realpath -m "$1")"
# What the engine links when this fails: the source already here (an earlier version, kept whole
# until a new one is unpacked beside it), else the shared library.
fail() {
    echo "$1" >&2
    if [ -f "$dest/version" ]; then
        echo "note: the PDF engine keeps poppler $(cat "$dest/version") built in; ./run build fetches $version when it can" >&2
    else
        echo "note: the PDF engine links the shared libpoppler, which starts slower" >&2
    fi
    exit 1
}
version="$(dpkg-query -W -f='${Version}' libpoppler-private-dev 2>/dev/null)" || fail "libpoppler-private-dev is not installed"
if [ -f "$dest/src/CMakeLists.txt" ] && [ "$(cat "$dest/version" 2>/dev/null)" = "$version" ]; then
    exit 0
fi
command -v dpkg-source >/dev/null || fail "dpkg-source is missing: apt-get install dpkg-dev"
work="$dest.fetching"
rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/sources" "$work/apt/archives/partial" "$work/download"
: >"$work/apt/sources.list"

# The machine's Debian archives, as source archives: deb822 files and one-line lists alike.
for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && grep -qi 'debian' "$file" || continue
    sed -E 's/^Types:.*$/Types: deb-src/' "$file" >"$work/apt/sources/$(basename "$file")"
done
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    grep -E '^deb[[:space:]].*debian' "$file" | sed -E 's/^deb[[:space:]]/deb-src /' >"$work/apt/sources/$(basename "$file" .list).list" || true
done

apt=(apt-get -q -o Dir::Etc::SourceList="$work/apt/sources.list" -o Dir::Etc::SourceParts="$work/apt/sources"
    -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache::Archives="$work/apt/archives")
# An archive without sources (a mirror of binaries only) is skipped; the fetch below says if none had it.
"${apt[@]}" update >"$work/apt/update.log" 2>&1 || true
(cd "$work/download" && "${apt[@]}" source --download-only "poppler=$version") >"$work/apt/source.log" 2>&1 ||
    fail "no source of poppler $version in this machine's Debian archives (see $work/apt/source.log)"
dpkg-source -x "$work"/download/poppler_*.dsc "$work/src" >"$work/apt/unpack.log" 2>&1 ||
    fail "poppler $version's source could not be unpacked (see $work/apt/unpack.log)"
rm -rf "$work/download" "$work"/poppler_*.orig.tar.*
echo "$version" >"$work/version"
# The new version replaces the old whole, with the old one's build and stamps: it is built anew.
rm -rf "$dest"
mv "$work" "$dest"
