#!/usr/bin/env bash
# The thumbnail cache as GNOME reads it: `vistrel thumbnail --cache` fills a fresh cache from copies
# of the test documents, then GNOME's own thumbnail factory (GnomeDesktop.DesktopThumbnailFactory,
# through python3-gi) is asked for each document's thumbnail: lookup() answers the cache file only
# when its Thumb::URI and Thumb::MTime match the document. A document touched afterwards must no
# longer be answered. Prints "N passed, M failed" last.
set -uo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
scratch="$(mktemp -d /tmp/vistrel-cache-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT

if ! /usr/bin/python3 -c "import gi; gi.require_version('GnomeDesktop', '3.0')" 2>/dev/null; then
    echo "python3-gi and gir1.2-gnomedesktop-3.0 are missing (./run installs them)"
    echo "0 passed, 1 failed"
    exit 1
fi

mkdir -p "$scratch/documents/nested" "$scratch/cache"
cp "$top/tests/corpus/eps/tiger.eps" "$top/tests/corpus/ai/BlueSquare.ai" "$scratch/documents/"
cp "$top/tests/corpus/indd/testINDD.indd" "$top/tests/corpus/ai/fixture-adobe-illustrator.pdf" "$scratch/documents/nested/"
cp "$top/tests/corpus/eps/BlueSquare.eps" "$scratch/documents/nested/Blue Square #2.eps"
# Names as designers write them: GNOME finds an entry by the MD5 of GLib's URI of the file, so every
# byte of the name must be escaped, or left, as GLib does.
cp "$top/tests/corpus/eps/BlueSquare.eps" "$scratch/documents/Poster (final) v2.eps"
cp "$top/tests/corpus/eps/BlueSquare.eps" "$scratch/documents/R&D's !\$*+,=@;:[x]{y} #1 100%.eps"
cp "$top/tests/corpus/eps/BlueSquare.eps" "$scratch/documents/Affiche été ~ 1.eps"
cp "$top/tests/corpus/eps/BlueSquare.eps" "$scratch/documents/$(printf 'latin1 \xe9t\xe9.eps')"

export XDG_CACHE_HOME="$scratch/cache"
for size in normal large; do
    "$build/vistrel" thumbnail --cache -r -s "$size" "$scratch/documents" || { echo "thumbnail --cache -s $size failed"; echo "0 passed, 1 failed"; exit 1; }
done

/usr/bin/python3 - "$scratch/documents" <<'EOF'
import os, sys, time
import gi
gi.require_version('GnomeDesktop', '3.0')
from gi.repository import GnomeDesktop, Gio

passed = failed = 0
def check(ok, what):
    global passed, failed
    print(('ok   ' if ok else 'FAIL ') + what)
    if ok: passed += 1
    else: failed += 1

# Bytes: a name that is not UTF-8 stays the name it is.
documents = sorted(os.path.join(folder, name) for folder, _, names in os.walk(os.fsencode(sys.argv[1])) for name in names)
sizes = {'normal': GnomeDesktop.DesktopThumbnailSize.NORMAL, 'large': GnomeDesktop.DesktopThumbnailSize.LARGE}
for label, size in sizes.items():
    factory = GnomeDesktop.DesktopThumbnailFactory.new(size)
    for path in documents:
        uri = Gio.File.new_for_path(path).get_uri()
        mtime = int(os.stat(path).st_mtime)
        found = factory.lookup(uri, mtime)
        check(found is not None and os.path.exists(found), f'{label}: GNOME accepts the entry of {uri}')
check(len(documents) == 9, f'{len(documents)} documents looked up')
# A changed document: its entry is stale for GNOME, so vistrel's must be too.
path = documents[0]
os.utime(path, (time.time() + 10, time.time() + 10))
factory = GnomeDesktop.DesktopThumbnailFactory.new(GnomeDesktop.DesktopThumbnailSize.NORMAL)
check(factory.lookup(Gio.File.new_for_path(path).get_uri(), int(os.stat(path).st_mtime)) is None,
      'a document changed since is not answered from the cache')
print(f'{passed} passed, {failed} failed')
sys.exit(1 if failed else 0)
EOF
