#!/usr/bin/env bash
# Writes build/vistrel_VERSION_ARCH.deb, and build/vistrel-kde_VERSION_ARCH.deb when the KDE plug-in
# was built, from a finished build in build/ (./run package builds first), and prints their paths.
# The KDE plug-in is a package of its own, as distributions split such plug-ins, so that a GNOME or
# Xfce machine gets no Qt with vistrel.
# Everything goes under /usr, laid out as `vistrel install --prefix /usr` lays it out, with the
# desktop entries' @BINDIR@ filled with /usr/bin. Depends: what dpkg-shlibdeps finds our programs and
# libraries linked against, and also the libraries they load by name on first call (dlopen, which
# the scanner cannot see): every SONAME written in our files is looked up the same way, through a
# stand-in program linked against them all. And the programs run by name: ghostscript.
# The MIME package needs no maintainer script: shared-mime-info's trigger rebuilds the database.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build"
cd "$top"

version="$(sed -n 's/^project(VistrelPro VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
arch="$(dpkg --print-architecture)"
[ -n "$version" ] || { echo "cannot read the version from CMakeLists.txt" >&2; exit 1; }
for built in vistrel lib/vistrel-draw lib/vistrel-catalog lib/vistrel-pdf lib/vistrel-ps lib/libvistrel_fence.so "Vistrel Pro.qlgenerator/Contents/Linux/VistrelPro.so" \
    data/vistrel.thumbnailer data/vistrel-mime.xml data/vistrel-preview.desktop; do
    [ -e "$build/$built" ] || { echo "build/$built is missing: build first (./run package does)" >&2; exit 1; }
done

is_elf() { [ "$(head -c 4 "$1" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ]; }
stage="$build/package"
rm -rf "$stage"
root="$stage/root"
install -d -m 0755 "$root/DEBIAN" "$root/usr/bin" "$root/usr/lib/vistrel" "$root/usr/share/QuickLook" \
    "$root/usr/share/thumbnailers" "$root/usr/share/mime/packages" "$root/usr/share/applications" \
    "$root/usr/share/vistrel" "$root/usr/share/doc/vistrel"
install -m 0755 "$build/vistrel" "$root/usr/bin/vistrel"
for name in libvistrel_graphics.so libvistrel_facts.so libvistrel_core.so libvistrel_commands.so libvistrel_fence.so; do
    install -m 0644 "$build/lib/$name" "$root/usr/lib/vistrel/$name"
done
install -m 0755 "$build/lib/vistrel-pdf" "$build/lib/vistrel-ps" "$build/lib/vistrel-draw" "$build/lib/vistrel-catalog" "$root/usr/lib/vistrel/"
cp -R "$build/Vistrel Pro.qlgenerator" "$root/usr/share/QuickLook/"
find "$root/usr/share/QuickLook" -type d -exec chmod 0755 {} + -o -type f -exec chmod 0644 {} +
# Debian ships programs without their symbol tables.
while IFS= read -r -d '' file; do
    if is_elf "$file"; then strip --strip-unneeded --remove-section=.comment --remove-section=.note "$file"; fi
done < <(find "$root/usr" -type f -print0)
filled() { sed 's|@BINDIR@|/usr/bin|g' "$1"; }
filled "$build/data/vistrel.thumbnailer" >"$root/usr/share/thumbnailers/vistrel.thumbnailer"
filled "$build/data/vistrel-preview.desktop" >"$root/usr/share/applications/vistrel-preview.desktop"
install -m 0644 "$build/data/vistrel-mime.xml" "$root/usr/share/mime/packages/vistrel-mime.xml"
# What `vistrel install` copies elsewhere from an installed copy.
install -m 0644 "$build/data/vistrel.thumbnailer" "$build/data/vistrel-mime.xml" "$build/data/vistrel-preview.desktop" \
    "$root/usr/share/vistrel/"
# The manual page is the command's own usage text, then examples and what the exit status says.
install -d -m 0755 "$root/usr/share/man/man1"
{
    printf '.TH VISTREL 1 "%s" "vistrel %s" "User Commands"\n' "$(date -u -d "@$(git -C "$top" log -1 --format=%ct 2>/dev/null || date +%s)" +%Y-%m-%d)" "$version"
    printf '.SH NAME\nvistrel \\- previews, thumbnails and facts of print design documents\n.SH DESCRIPTION\n.nf\n'
    "$build/vistrel" --help | sed 's/\\/\\e/g; s/^[.'"'"']/\\\&&/'
    printf '.fi\n'
    cat <<'MANUAL'
.SH EXAMPLES
.TP
.B vistrel info poster.ai
A document's facts: pages, fonts (every face), links, swatches, plates and spot colours.
.TP
.B vistrel info \-\-preflight \-r ~/Jobs/Spring
Checks a job folder: each document's faces not installed (and what stands in for them) and links
found nowhere, first in its block, then a summary of the folder.
.TP
.B vistrel info \-\-json \-r /srv/archive > facts.jsonl
One JSON object per document, for scripts.
.TP
.B vistrel open brochure.indd
Writes the preview page under ~/.cache/vistrel/previews and opens it in the web browser.
.TP
.B vistrel thumbnail \-\-cache \-r ~/Jobs
Fills the desktop's thumbnail cache for every document below ~/Jobs.
.SH EXIT STATUS
.TP
.B 0
Every document was answered (and, for open, its page handed to the browser).
.TP
.B 1
A document could not be read, previewed or given a picture, a file could not be written, or open
found no display or browser; one line on standard error says which and why. The same folder gives
the same status on every run.
.TP
.B 2
Bad usage: an unknown command or option, or a value out of range.
.SH SEE ALSO
/usr/share/doc/vistrel/README.md.gz
MANUAL
} | gzip -9n >"$root/usr/share/man/man1/vistrel.1.gz"
chmod 0644 "$root/usr/share/man/man1/vistrel.1.gz"

gzip -9n -c README.md >"$root/usr/share/doc/vistrel/README.md.gz"
# package_documents ROOT NAME: the copyright and changelog every package carries.
package_documents() {
    local docs="$1/usr/share/doc/$2"
    install -d -m 0755 "$docs"
    cat >"$docs/copyright" <<COPYRIGHT
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Vistrel Pro
Source: https://vistrel.invalid/

Files: *
Copyright: 2026 Vistrel Pro developers
License: GPL-3+
 This program is free software: you can redistribute it and/or modify it under the terms of the
 GNU General Public License as published by the Free Software Foundation, either version 3 of the
 License, or (at your option) any later version.
 .
 On Debian systems, the complete text of the GNU General Public License version 3 can be found in
 /usr/share/common-licenses/GPL-3.
COPYRIGHT
    printf '%s (%s) unstable; urgency=medium\n\n  * Built from %s.\n\n -- Vistrel Pro developers <packages@vistrel.invalid>  %s\n' \
        "$2" "$version" "$(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo 'a source tree')" "$date" |
        gzip -9n >"$docs/changelog.gz"
    chmod 0644 "$docs"/*
}
date="$(git -C "$top" log -1 --format=%aD 2>/dev/null || date -R)"
package_documents "$root" vistrel

# What lintian reports that is so by design, each with its reason.
install -d -m 0755 "$root/usr/share/lintian/overrides"
cat >"$root/usr/share/lintian/overrides/vistrel" <<OVERRIDES
# The generator is a bundle: Info.plist, resources and its module in one folder, found under
# share/QuickLook by the plug-in model, as the bundle format has it.
vistrel: arch-dependent-file-in-usr-share [usr/share/QuickLook/Vistrel Pro.qlgenerator/Contents/Linux/VistrelPro.so]
# The command is one static program (Debian's own libexpat, zlib and exempi archives, named in
# Built-Using): \`vistrel info\` is run over many files by scripts, and starting the dynamic loader
# would cost it more than the work. What draws runs in lib/vistrel/vistrel-draw, a dynamic program.
vistrel: embedded-library expat [usr/bin/vistrel]
vistrel: embedded-library zlib [usr/bin/vistrel]
vistrel: shared-library-lacks-prerequisites [usr/bin/vistrel]
OVERRIDES
chmod 0644 "$root/usr/share/lintian/overrides/vistrel"

# shared_library_depends ROOT NAME: the shlibs:Depends of a package's files, from dpkg-shlibdeps
# (which reads a debian/control: a minimal one in a staging folder of the package's own). Libraries
# our files load by name count too: every SONAME they carry as text that the system has, through a
# stand-in program linked against them all.
shared_library_depends() {
    local package_root="$1" name="$2" work="$stage/$2" elves=() sonames=() loaded=() soname file
    mkdir -p "$work/debian"
    printf 'Source: vistrel\n\nPackage: %s\nArchitecture: any\n' "$name" >"$work/debian/control"
    while IFS= read -r -d '' file; do
        if is_elf "$file"; then elves+=("$file"); fi
    done < <(find "$package_root/usr" -type f -print0)
    mapfile -t sonames < <(strings -a "${elves[@]}" | grep -oE '^lib[A-Za-z0-9_+.-]+\.so\.[0-9]+$' | sort -u)
    ldconfig -p >"$work/ldconfig"
    for soname in "${sonames[@]}"; do
        case "$soname" in libvistrel_*) continue ;; esac
        if grep -q "^[[:space:]]*$soname " "$work/ldconfig"; then loaded+=("-l:$soname"); fi
    done
    echo 'int main(void) { return 0; }' | cc -x c - -o "$work/loaded-by-name" -Wl,--no-as-needed "${loaded[@]}"
    (cd "$work" && dpkg-shlibdeps -O -l"$root/usr/lib/vistrel" -e"$work/loaded-by-name" "${elves[@]/#/-e}" \
        2>"$work/shlibdeps.log") >"$work/substvars" || { cat "$work/shlibdeps.log" >&2; exit 1; }
    sed -n 's/^shlibs:Depends=//p' "$work/substvars"
}

# build_package ROOT NAME CONTROL_FIELDS: DEBIAN/control (the fields after Architecture) and
# md5sums, then the .deb; prints its path.
build_package() {
    local package_root="$1" name="$2" size
    size="$(du -sk --exclude=DEBIAN "$package_root" | cut -f1)"
    install -d -m 0755 "$package_root/DEBIAN"
    {
        printf 'Package: %s\nVersion: %s\nArchitecture: %s\n' "$name" "$version" "$arch"
        printf 'Maintainer: Vistrel Pro developers <packages@vistrel.invalid>\nInstalled-Size: %s\n' "$size"
        printf '%s\n' "$3"
    } >"$package_root/DEBIAN/control"
    (cd "$package_root" && find usr -type f -printf '%P\n' | LC_ALL=C sort | sed 's|^|usr/|' | xargs -d '\n' md5sum) \
        >"$package_root/DEBIAN/md5sums"
    chmod 0644 "$package_root/DEBIAN/control" "$package_root/DEBIAN/md5sums"
    local output="$build/${name}_${version}_${arch}.deb"
    dpkg-deb --root-owner-group -Zxz --build "$package_root" "$output" >/dev/null
    echo "$output"
}

# The sources of the archives linked into the static command.
static_sources=""
if ! readelf -d "$root/usr/bin/vistrel" | grep -q NEEDED; then
    static_sources="$(for package in libexpat1-dev zlib1g-dev libexempi-dev; do
        dpkg-query -W -f='${source:Package} (= ${source:Version})\n' "$package"
    done | sort -u | paste -sd, | sed 's/,/, /g')"
fi
rm -f "$build"/vistrel_*.deb "$build"/vistrel-kde_*.deb
shlibs="$(shared_library_depends "$root" vistrel)"
build_package "$root" vistrel "Depends: $shlibs, ghostscript${static_sources:+
Built-Using: $static_sources}
Section: graphics
Priority: optional
Homepage: https://vistrel.invalid/
Description: previews and thumbnails of print design documents
 vistrel shows what is inside Illustrator, EPS, InDesign and FreeHand documents:
 their picture, fonts, links and swatches, as a web page or a thumbnail.
 .
 This package installs the vistrel command, thumbnails for GNOME and Xfce file
 managers, the MIME types the shared MIME database lacks, and an \"Open With\"
 entry that shows a document's preview in the web browser. The thumbnail
 plug-in for KDE's file managers is in vistrel-kde."

# The KDE plug-in, when it was built (KF5's KIO was there), in Qt's own plug-in folder: it runs
# the vistrel command of the same version.
if [ -f "$build/kde/vistrelthumbnail.so" ]; then
    kde_root="$stage/kde-root"
    plugins="$kde_root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/qt5/plugins/kf5/thumbcreator"
    install -d -m 0755 "$plugins"
    install -m 0644 "$build/kde/vistrelthumbnail.so" "$plugins/"
    strip --strip-unneeded --remove-section=.comment --remove-section=.note "$plugins/vistrelthumbnail.so"
    package_documents "$kde_root" vistrel-kde
    kde_shlibs="$(shared_library_depends "$kde_root" vistrel-kde)"
    build_package "$kde_root" vistrel-kde "Depends: vistrel (= $version), $kde_shlibs
Enhances: dolphin, kio-extras
Section: kde
Priority: optional
Homepage: https://vistrel.invalid/
Description: KDE thumbnails of print design documents
 vistrel shows what is inside Illustrator, EPS, InDesign and FreeHand documents.
 .
 This package adds its thumbnail plug-in to KDE's file managers (KIO), so
 Dolphin shows the picture of each document."
fi
