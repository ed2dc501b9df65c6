#!/usr/bin/env bash
# `vistrel install --user` as GNOME's own thumbnail factory (GnomeDesktop.DesktopThumbnailFactory,
# through python3-gi) sees it. GNOME takes a per-user thumbnailer before a system-wide one and runs it
# in a bubblewrap sandbox that shows only /usr, so one under the home folder cannot run there:
#   - without a system-wide thumbnailer, install --user writes its own and says GNOME needs the
#     system-wide install (GNOME indeed cannot run it);
#   - with a system-wide install, a per-user entry beside it takes every thumbnail away, and
#     install --user leaves it out (and removes one an earlier install --user wrote): GNOME thumbnails.
# The system-wide install goes to /usr/local inside a mount namespace of its own (bwrap binds a scratch
# folder there), so the real /usr is never touched. Prints "N passed, M failed" last.
set -uo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
scratch="$(mktemp -d /tmp/vistrel-desktop-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT

fail_early() {
    echo "$1"
    echo "0 passed, 1 failed"
    exit 1
}
[ -x "$build/vistrel" ] || fail_early "no build in $build (run ./run build first)"
/usr/bin/python3 -c "import gi; gi.require_version('GnomeDesktop', '3.0')" 2>/dev/null \
    || fail_early "python3-gi and gir1.2-gnomedesktop-3.0 are missing (./run installs them)"
/usr/bin/bwrap --dev-bind / / --unshare-all true 2>/dev/null || fail_early "bubblewrap cannot make namespaces here"

mkdir -p "$scratch/usr-local" "$scratch/home" "$scratch/no-thumbnailers" "$scratch/documents"
cp "$top/tests/corpus/eps/tiger.eps" "$top/tests/corpus/ai/BlueSquare.ai" "$top/tests/corpus/indd/testINDD.indd" "$scratch/documents/"
cp "$top/examples/Poster.ai" "$scratch/documents/Poster (final) ü.ai"

# Asks GNOME's factory for a thumbnail of each document; prints one line per document: whether a
# thumbnailer is found for it and whether the thumbnail came.
cat >"$scratch/gnome.py" <<'EOF'
import os, sys
import gi
gi.require_version('GnomeDesktop', '3.0')
from gi.repository import GnomeDesktop, Gio, GLib
factory = GnomeDesktop.DesktopThumbnailFactory.new(GnomeDesktop.DesktopThumbnailSize.NORMAL)
types = {'.eps': 'image/x-eps', '.ai': 'application/illustrator', '.indd': 'application/x-indesign'}
for name in sorted(os.listdir(sys.argv[1])):
    path = os.path.join(sys.argv[1], name)
    mime = types[os.path.splitext(name)[1]]
    uri = Gio.File.new_for_path(path).get_uri()
    found = factory.can_thumbnail(uri, mime, int(os.stat(path).st_mtime))
    try:
        thumbnail = factory.generate_thumbnail(uri, mime, None)
        made = thumbnail is not None and max(thumbnail.get_width(), thumbnail.get_height()) == 128
    except GLib.Error:
        made = False
    print(f'{name}: {"found" if found else "none"} {"thumbnail" if made else "failed"}')
EOF

# The steps, run inside the namespace; each prints what the checks below read.
cat >"$scratch/steps.sh" <<'EOF'
set -u
vistrel="$1" scratch="$2"
gnome() { /usr/bin/python3 "$scratch/gnome.py" "$scratch/documents"; }
user_entry="$HOME/.local/share/thumbnailers/vistrel.thumbnailer"
entry_state() { if [ -f "$user_entry" ]; then echo "per-user entry: present"; else echo "per-user entry: absent"; fi; }

echo "== no system-wide thumbnailer"
XDG_DATA_DIRS="$scratch/no-thumbnailers" "$vistrel" install --user 2>&1
entry_state
XDG_DATA_DIRS="$scratch/no-thumbnailers" gnome

echo "== system-wide install, the per-user entry beside it"
"$vistrel" install --prefix /usr/local >/dev/null 2>&1 || echo "system-wide install failed"
entry_state
gnome

echo "== install --user again"
"$vistrel" install --user 2>&1
entry_state
gnome
EOF

output="$(env -i PATH=/usr/bin:/bin HOME="$scratch/home" XDG_DATA_DIRS=/usr/local/share \
    GSETTINGS_SCHEMA_DIR=/usr/share/glib-2.0/schemas \
    /usr/bin/bwrap --dev-bind / / --bind "$scratch/usr-local" /usr/local \
    bash "$scratch/steps.sh" "$build/vistrel" "$scratch" 2>&1)"
echo "$output" | sed 's/^/# /'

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
section() { echo "$output" | sed -n "/^== $1\$/,/^== /p"; }
holds() { section "$1" | grep -qF -- "$2"; echo $?; }
lines() { section "$1" | grep -cF -- "$2"; }

alone="no system-wide thumbnailer"
beside="system-wide install, the per-user entry beside it"
again="install --user again"
check "$(holds "$alone" "per-user entry: present")" "without a system-wide thumbnailer, install --user writes its own"
check "$(holds "$alone" 'for GNOME, install system-wide with `sudo vistrel install`')" "... and says GNOME needs the system-wide install"
check "$(holds "$alone" "Xfce uses the per-user thumbnailer")" "... and that Xfce uses it"
[ "$(lines "$alone" ": found failed")" = 4 ]
check $? "... which GNOME finds and cannot run, for every document"
[ "$(lines "$beside" ": found failed")" = 4 ]
check $? "a per-user entry beside a system-wide install takes every GNOME thumbnail away"
check "$(holds "$again" "per-user entry: absent")" "install --user beside a system-wide install leaves its own entry out (and removes the earlier one)"
check "$(holds "$again" "no per-user thumbnailer: a system-wide one already serves these types:")" "... and says why"
check "$(holds "$again" "/usr/local/share/thumbnailers/vistrel.thumbnailer: application/illustrator, image/x-eps")" "... naming the system-wide entry"
[ "$(lines "$again" ": found thumbnail")" = 4 ]
check $? "GNOME then thumbnails every document through the system-wide install"
[ -x "$scratch/usr-local/bin/vistrel" ]
check $? "the system-wide install went to the scratch folder bound at /usr/local, not the real one"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
