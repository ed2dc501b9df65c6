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
version="$(dpkg-query -W -f='${Version}' libpoppler-private-dev 2>/dev/null)" || {
    echo "libpoppler-private-dev is not installed" >&2
    exit 1
}
if [ -f "$dest/src/CMakeLists.txt" ] && [ "$(cat "$dest/version" 2>/dev/null)" = "$version" ]; then
    exit 0
fi
command -v dpkg-source >/dev/null || {
    echo "dpkg-source is missing: apt-get install dpkg-dev" >&2
    exit 1
}
rm -rf "$dest"
mkdir -p "$dest/apt/lists/partial" "$dest/apt/sources" "$dest/apt/archives/partial" "$dest/download"
: >"$dest/apt/sources.list"

# The machine's Debian archives, as source archives: deb822 files and one-line lists alike.
for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && grep -qi 'debian' "$file" || continue
    sed -E 's/^Types:.*$/Types: deb-src/' "$file" >"$dest/apt/sources/$(basename "$file")"
done
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    grep -E '^deb[[:space:]].*debian' "$file" | sed -E 's/^deb[[:space:]]/deb-src /' >"$dest/apt/sources/$(basename "$file" .list).list" || true
done

apt=(apt-get -q -o Dir::Etc::SourceList="$dest/apt/sources.list" -o Dir::Etc::SourceParts="$dest/apt/sources"
    -o Dir::State::Lists="$dest/apt/lists" -o Dir::Cache::Archives="$dest/apt/archives")
# An archive without sources (a mirror of binaries only) is skipped; the fetch below says if none had it.
"${apt[@]}" update >"$dest/apt/update.log" 2>&1 || true
(cd "$dest/download" && "${apt[@]}" source --download-only "poppler=$version") >"$dest/apt/source.log" 2>&1 || {
    echo "no source of poppler $version in this machine's Debian archives (see $dest/apt/source.log)" >&2
    exit 1
}
dpkg-source -x "$dest"/download/poppler_*.dsc "$dest/src" >"$dest/apt/unpack.log" 2>&1 || {
    echo "poppler $version's source could not be unpacked (see $dest/apt/unpack.log)" >&2
    exit 1
}
rm -rf "$dest/download" "$dest"/poppler_*.orig.tar.*
echo "$version" >"$dest/version"
