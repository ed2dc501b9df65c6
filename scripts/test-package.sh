#!/usr/bin/env bash
# The Debian packages as a user gets them: built by scripts/make-package.sh (vistrel, and vistrel-kde
# with the KDE plug-in), checked by lintian, then installed with apt-get, each time into a throwaway
# root: a mount namespace of its own (unshare) with overlays on /usr, /etc and /var, and an empty
# /usr/local, so this machine's own /usr, its package database and whatever the user installed in
# /usr/local are neither changed nor seen. There
#   - vistrel installs alone on a machine without Qt and brings nothing of Qt or KF5 with it;
#   - with vistrel-kde too: `vistrel --version` runs, and Depends names the package of every library
#     our files load, linked or loaded by name; the MIME database knows our types (shared-mime-info's
#     trigger, no script of ours); GNOME's factory, tumbler and KIO make thumbnails from the /usr
#     install for every test document with a picture; the "Vistrel Preview" entry, launched by GLib
#     as a file manager launches it, opens the page in a stand-in browser; and `apt-get remove`
#     leaves none of its files, no trace in the MIME database or the desktop's application cache.
# Last, /usr, /etc and the package database are as they were before. Needs root (or sudo without a
# password) for the namespace. Prints "N passed, M failed" last.
set -uo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo -n"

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
give_up() {
    echo "$1"
    echo "$passed passed, $((failed + 1)) failed"
    exit 1
}
counted() { grep -E '^[0-9]+ passed, [0-9]+ failed$' "$1" | tail -1; }

# enter_throwaway_root FOLDER: in this process's own mount namespace, overlays whose changes go to
# FOLDER over the folders a package install writes, and an empty /usr/local.
enter_throwaway_root() {
    local folder
    for folder in usr etc var; do
        mkdir -p "$1/$folder/upper" "$1/$folder/work"
        mount -t overlay overlay -o "lowerdir=/$folder,upperdir=$1/$folder/upper,workdir=$1/$folder/work" "/$folder" ||
            return 1
    done
    mount -t tmpfs -o mode=0755 tmpfs /usr/local
}

# Inside the namespace: one stage of the test (its own ok/FAIL lines and count).
if [ "${1:-}" = --inside ]; then
    stage="$2" scratch="$3"
    shift 3
    enter_throwaway_root "$scratch/root-$stage" || give_up "no overlay could be mounted on /usr, /etc and /var"
    # A vistrel package of the machine's own is not the one under test.
    if dpkg-query -W -f='${Status}' vistrel 2>/dev/null | grep -q 'install ok installed'; then
        DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq vistrel-kde vistrel >/dev/null 2>&1
    fi
    if [ "$stage" = qt-free ]; then
        deb="$1"
        # This machine has Qt for the KDE tests: take it away, as on a GNOME or Xfce machine.
        mapfile -t qt < <(dpkg-query -W -f='${Package} ${Status}\n' 'libqt5*' 'libkf5*' 'qt5*' 2>/dev/null |
            awk '$NF == "installed" { print $1 }')
        [ ${#qt[@]} = 0 ] || DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq "${qt[@]}" >"$scratch/qt-remove.log" 2>&1
        dpkg-query -W -f='${Package} ${Status}\n' 'libqt5*' 'libkf5*' 2>/dev/null | awk '$NF == "installed"' >"$scratch/qt-before"
        [ ! -s "$scratch/qt-before" ]
        check $? "before: no Qt or KF5 library is installed (${#qt[@]} removed in the throwaway root)"
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >"$scratch/apt-alone.log" 2>&1
        check $? "apt-get install $(basename "$deb") alone"
        dpkg-query -W -f='${Package} ${Status}\n' 'libqt5*' 'libkf5*' 2>/dev/null | awk '$NF == "installed"' >"$scratch/qt-after"
        [ ! -s "$scratch/qt-after" ]
        check $? "vistrel brought nothing of Qt or KF5 $(paste -sd' ' "$scratch/qt-after")"
        # What a first ./run build installs (its list in ./run) brings no Qt either.
        mapfile -t building < <(sed -n '/^build_packages=(/,/^)/p' "$top/run" | sed '1d;$d' | tr ' ' '\n' | grep .)
        apt-get -s install --no-install-recommends "${building[@]}" 2>&1 | grep '^Inst ' >"$scratch/build-simulated"
        ! grep -qiE '^Inst (libqt5|qt5|qtbase5|libkf5|extra-cmake-modules)' "$scratch/build-simulated" && [ ${#building[@]} -gt 10 ]
        check $? "a first ./run build installs nothing of Qt or KF5 (${#building[@]} packages it needs)"
        env -i PATH=/usr/bin:/bin /usr/bin/vistrel thumbnail "$top/tests/corpus/eps/tiger.eps" "$scratch/alone.png" >/dev/null 2>&1 &&
            [ -s "$scratch/alone.png" ]
        check $? "the Qt-free install draws a thumbnail"
        echo "$passed passed, $failed failed"
        exit 0
    fi
    debs=("$@")
grep -q 'x-indesign' /usr/share/mime/types 2>/dev/null
[ $? -ne 0 ]
check $? "before: the MIME database does not know InDesign"

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${debs[@]}" >"$scratch/apt.log" 2>&1
status=$?
check $status "apt-get install $(for deb in "${debs[@]}"; do basename "$deb"; done | paste -sd' ')"
[ $status = 0 ] || { sed 's/^/# /' "$scratch/apt.log"; give_up "not installed: nothing more to check"; }
dpkg -L vistrel >"$scratch/listed"
dpkg -L vistrel-kde >>"$scratch/listed" 2>/dev/null

version="$(env -i PATH=/usr/bin:/bin /usr/bin/vistrel --version 2>&1)"
echo "$version" | sed 's/^/# /'
[[ "$(echo "$version" | head -1)" =~ ^vistrel\ [0-9.]+$ ]]
check $? "/usr/bin/vistrel --version runs"
manual="$(zcat /usr/share/man/man1/vistrel.1.gz 2>/dev/null)"
grep -qx '.SH EXAMPLES' <<<"$manual" && grep -qx '.SH EXIT STATUS' <<<"$manual" && grep -q 'vistrel info \\-\\-preflight' <<<"$manual"
check $? "the manual page has examples and says what the exit status means"

# Every library named in our files (linked, or loaded by name on first call) belongs to a package
# that Depends names; and ghostscript, which draws PostScript, and Debian's poppler.
depends="$(dpkg-query -W -f='${Depends},' vistrel vistrel-kde 2>/dev/null | tr ',|' '\n\n' | sed 's/^ *//; s/ .*//; s/:.*//')"
missing=()
ldconfig -p >"$scratch/ldconfig"
while IFS= read -r -d '' file; do
    [ -f "$file" ] && [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ] || continue
    for soname in $( (strings -a "$file"; readelf -d "$file" 2>/dev/null | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p') |
        grep -oE '^lib[A-Za-z0-9_+.-]+\.so\.[0-9]+$' | grep -v '^libvistrel_' | sort -u); do
        path="$(awk -v name="$soname" '$1 == name { print $NF; exit }' "$scratch/ldconfig")"
        [ -n "$path" ] || continue
        owner="$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -1 | cut -d: -f1)"
        [ -n "$owner" ] && ! echo "$depends" | grep -qx "$owner" && missing+=("$soname ($owner)")
    done
done < <(grep -E '^/usr/(bin|lib)/|\.so$' "$scratch/listed" | tr '\n' '\0')
[ ${#missing[@]} = 0 ]
check $? "Depends names the package of every library loaded ${missing[*]:+(missing: $(printf '%s\n' "${missing[@]}" | sort -u | tr '\n' ' '))}"
for needed in ghostscript 'libpoppler[0-9]+' libexempi8 libexpat1 'libglib2.0-0'; do
    echo "$depends" | grep -qxE "$needed"
    check $? "Depends names $needed"
done

grep -q 'application/x-indesign' /usr/share/mime/types
check $? "the MIME database knows InDesign once installed (shared-mime-info's trigger)"

# Documents with a picture, as the tumbler test takes them.
mkdir -p "$scratch/documents" "$scratch/home"
corpus="$top/tests/corpus"
cp "$corpus"/eps/*.eps "$corpus/ai/BlueSquare.ai" "$corpus/indd/testINDD.indd" "$scratch/documents/"
cp "$corpus/ai/fixture-adobe-illustrator.pdf" "$scratch/documents/Poster (final) v2.ai"
chmod -R a+rX "$scratch/documents" "$scratch/home"

# GNOME's factory, with the system's data folders only: it finds the type by the installed MIME
# database and runs /usr/bin/vistrel in its sandbox.
cat >"$scratch/gnome.py" <<'PY'
import os, sys
import gi
gi.require_version('GnomeDesktop', '3.0')
from gi.repository import GnomeDesktop, Gio, GLib
factory = GnomeDesktop.DesktopThumbnailFactory.new(GnomeDesktop.DesktopThumbnailSize.NORMAL)
for name in sorted(os.listdir(sys.argv[1])):
    path = os.path.join(sys.argv[1], name)
    file = Gio.File.new_for_path(path)
    mime = Gio.content_type_get_mime_type(file.query_info('standard::content-type', Gio.FileQueryInfoFlags.NONE, None).get_content_type())
    try:
        thumbnail = factory.generate_thumbnail(file.get_uri(), mime, None)
        made = thumbnail is not None and max(thumbnail.get_width(), thumbnail.get_height()) == 128
    except GLib.Error:
        made = False
    print(f'{"thumbnail" if made else "failed"} {mime} {name}')
PY
gnome() {
    env -i PATH=/usr/bin:/bin HOME="$scratch/home" XDG_DATA_DIRS="$1" GSETTINGS_SCHEMA_DIR=/usr/share/glib-2.0/schemas \
        /usr/bin/python3 "$scratch/gnome.py" "$scratch/documents" 2>&1
}
count="$(ls "$scratch/documents" | wc -l)"
# As installed. Another package's entry for the same type in /usr/share/thumbnailers (evince's, for
# Illustrator and EPS) may be the one GNOME takes: within one folder the order is not defined. So
# every document is ours to draw only when no other entry claims its type; InDesign always is.
gnome /usr/share >"$scratch/gnome"
sed 's/^/# /' "$scratch/gnome"
others="$(grep -l '^MimeType=.*\(application/illustrator\|image/x-eps\);' /usr/share/thumbnailers/*.thumbnailer 2>/dev/null |
    grep -v '/vistrel.thumbnailer$' | xargs -r -n1 basename | paste -sd' ')"
if [ -z "$others" ]; then
    [ "$(grep -c '^thumbnail ' "$scratch/gnome")" = "$count" ]
    check $? "GNOME's factory makes a thumbnail of each of the $count documents from the /usr install"
else
    echo "# also claiming Illustrator or EPS here: $others"
    ! grep -q '^failed application/x-indesign ' "$scratch/gnome" && grep -q '^thumbnail application/x-indesign ' "$scratch/gnome"
    check $? "GNOME's factory makes the InDesign thumbnail from the /usr install (Illustrator and EPS: see above)"
fi
# Our installed entry loaded first (a folder of its own ahead of /usr/share): every document, in
# GNOME's sandbox, from /usr/bin/vistrel.
mkdir -p "$scratch/first/thumbnailers"
ln -s /usr/share/thumbnailers/vistrel.thumbnailer "$scratch/first/thumbnailers/"
chmod -R a+rX "$scratch/first"
gnome "$scratch/first:/usr/share" >"$scratch/gnome-first"
sed 's/^/# (ours first) /' "$scratch/gnome-first"
[ "$(grep -c '^thumbnail ' "$scratch/gnome-first")" = "$count" ]
check $? "with the installed entry taken first, GNOME's factory makes a thumbnail of each of the $count documents"

VISTREL_PREFIX=/usr "$top/scripts/test-tumbler.sh" >"$scratch/tumbler" 2>&1
sed 's/^/# /' "$scratch/tumbler"
[[ "$(counted "$scratch/tumbler")" =~ ^[1-9][0-9]*\ passed,\ 0\ failed$ ]]
check $? "tumbler makes thumbnails from the /usr install ($(counted "$scratch/tumbler"))"

if [ -x "$build/kde/kde-preview-check" ]; then
    VISTREL_PREFIX=/usr "$top/scripts/test-kde.sh" >"$scratch/kde" 2>&1
    sed 's/^/# /' "$scratch/kde"
    [[ "$(counted "$scratch/kde")" =~ ^[1-9][0-9]*\ passed,\ 0\ failed$ ]] && grep -q '/kf5/thumbcreator/vistrelthumbnail.so$' "$scratch/listed"
    check $? "KIO makes thumbnails with the plug-in from the /usr install ($(counted "$scratch/kde"))"
fi

# The "Open With" entry as a file manager starts it: GLib reads the installed entry and runs its Exec
# line with the document; the page goes to a stand-in browser.
mkdir -p "$scratch/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s/asked"\n' "$scratch" >"$scratch/bin/xdg-open"
chmod +x "$scratch/bin/xdg-open"
cp "$scratch/bin/xdg-open" "$scratch/bin/gio"
env -i PATH="$scratch/bin:/usr/bin:/bin" HOME="$scratch/home" XDG_DATA_DIRS=/usr/share \
    /usr/bin/gio mime application/x-indesign >"$scratch/gio-mime" 2>&1
grep -q 'vistrel-preview.desktop' "$scratch/gio-mime"
check $? "GLib offers Vistrel Preview for InDesign documents"
# A display, as a desktop session has (the stand-in browser needs none).
env -i PATH="$scratch/bin:/usr/bin:/bin" HOME="$scratch/home" XDG_DATA_DIRS=/usr/share DISPLAY=:0 \
    /usr/bin/gio launch /usr/share/applications/vistrel-preview.desktop "$scratch/documents/testINDD.indd" >/dev/null 2>&1
for _ in $(seq 1 100); do grep -q '^file://' "$scratch/asked" 2>/dev/null && break; sleep 0.2; done
page="$(grep -m1 '^file://' "$scratch/asked" 2>/dev/null | sed 's|^file://||')"
[ "$page" = "$scratch/home/.cache/vistrel/previews/testINDD.indd.qlpreview/Preview.html" ] && [ -s "$page" ]
check $? "launching the entry with testINDD.indd opens its preview page in the browser"

DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq vistrel-kde vistrel >"$scratch/remove.log" 2>&1
check $? "apt-get remove vistrel-kde vistrel"
left=()
while IFS= read -r path; do
    [ "$path" = /. ] && continue
    [ -e "$path" ] || [ -L "$path" ] || continue
    [ -d "$path" ] && ! [ -L "$path" ] && [ -n "$(dpkg -S "$path" 2>/dev/null)" ] && continue # a folder others own too
    left+=("$path")
done <"$scratch/listed"
[ ${#left[@]} = 0 ]
check $? "nothing the package installed is left ${left[*]:+(left: ${left[*]})}"
! grep -q 'x-indesign' /usr/share/mime/types
check $? "the MIME database no longer knows InDesign"
! grep -qs 'vistrel' /usr/share/applications/mimeinfo.cache
check $? "the desktop's application cache no longer names Vistrel Preview"

echo "$passed passed, $failed failed"
exit 0
fi

# Outside: make and look at the packages, run both stages in throwaway roots, and see that this
# machine is as it was.
if [ -n "$sudo" ] && ! sudo -n true 2>/dev/null; then
    echo "skipped: installing the packages into a throwaway root needs root (or sudo without a password)"
    echo "0 passed, 0 failed"
    exit 0
fi
scratch="$(mktemp -d /tmp/vistrel-package-XXXXXX)"
chmod 0755 "$scratch"
trap '$sudo rm -rf "$scratch"' EXIT

# What a package install could change, listed before and after: /usr's and /etc's paths and the
# package database.
snapshot() {
    $sudo find /usr /etc -xdev -printf '%p %y\n' 2>/dev/null | LC_ALL=C sort
    $sudo md5sum /var/lib/dpkg/status
}
snapshot >"$scratch/before"

mapfile -t debs < <("$top/scripts/make-package.sh" 2>"$scratch/make.log") || true
[ ${#debs[@]} -gt 0 ] || { cat "$scratch/make.log"; give_up "the packages could not be made"; }
printf '# %s\n' "${debs[@]}"
arch="$(dpkg --print-architecture)"
main_deb="" kde_deb=""
for deb in "${debs[@]}"; do
    case "$(basename "$deb")" in
        vistrel_*) main_deb="$deb" ;;
        vistrel-kde_*) kde_deb="$deb" ;;
    esac
done
[[ "$(basename "$main_deb")" =~ ^vistrel_[0-9.]+_${arch}\.deb$ ]]
check $? "the command's package is named vistrel_VERSION_ARCH.deb"
if [ -f "$build/kde/vistrelthumbnail.so" ]; then
    [[ "$(basename "$kde_deb")" =~ ^vistrel-kde_[0-9.]+_${arch}\.deb$ ]]
    check $? "the KDE plug-in's package is named vistrel-kde_VERSION_ARCH.deb"
fi

if command -v lintian >/dev/null; then
    for deb in "${debs[@]}"; do
        lintian --tag-display-limit 0 "$deb" >"$scratch/lintian" 2>&1
        sed 's/^/# /' "$scratch/lintian"
        ! grep -q '^[EW]: ' "$scratch/lintian"
        check $? "lintian finds no error or warning in $(basename "$deb")"
    done
else
    check 1 "lintian is installed (./run installs it)"
fi

# (Listings go to files first: grep -q leaving a pipe early would fail the pipeline.)
for deb in "${debs[@]}"; do
    dpkg-deb -c "$deb" | awk '{ print $6 }' >"$scratch/contents"
    ! grep -v '^\./usr/\|^\./$' "$scratch/contents" | grep -q .
    check $? "everything in $(basename "$deb") is under /usr"
done
dpkg-deb -c "$main_deb" >"$scratch/main-contents"
! grep -q 'qt5\|kf5' "$scratch/main-contents" && ! dpkg-deb -f "$main_deb" Depends | grep -q 'libqt5\|libkf5'
check $? "vistrel holds nothing of KDE and depends on no Qt or KF5"
if [ -n "$kde_deb" ]; then
    version="$(dpkg-deb -f "$main_deb" Version)"
    dpkg-deb -c "$kde_deb" >"$scratch/kde-contents"
    grep -q '/qt5/plugins/kf5/thumbcreator/vistrelthumbnail.so$' "$scratch/kde-contents" &&
        [[ "$(dpkg-deb -f "$kde_deb" Depends)" == "vistrel (= $version), "* ]]
    check $? "vistrel-kde holds the plug-in and depends on vistrel (= $version)"
fi

# stage NAME DEB...: the inside of this script in a throwaway root; its checks count here.
stage() {
    local name="$1"
    shift
    $sudo unshare --mount --propagation private "$0" --inside "$name" "$scratch" "$@" >"$scratch/$name.out" 2>&1
    grep -E '^(ok|FAIL|#) ' "$scratch/$name.out"
    grep -vE '^(ok|FAIL|#) |^[0-9]+ passed, [0-9]+ failed$' "$scratch/$name.out" | sed 's/^/# /'
    local counts
    counts="$(counted "$scratch/$name.out")"
    if [[ "$counts" =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed$ ]]; then
        passed=$((passed + BASH_REMATCH[1]))
        failed=$((failed + BASH_REMATCH[2]))
    else
        check 1 "the $name stage ran to its end"
    fi
}
stage qt-free "$main_deb"
stage full "${debs[@]}"

snapshot >"$scratch/after"
diff "$scratch/before" "$scratch/after" >"$scratch/changed"
check $? "this machine's /usr, /etc and package database are as they were $(head -5 "$scratch/changed" | paste -sd' ')"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
