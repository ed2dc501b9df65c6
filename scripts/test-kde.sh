#!/usr/bin/env bash
# Thumbnails as Dolphin makes them: KIO::PreviewJob (build/kde/kde-preview-check, under the offscreen
# Qt platform) asks kio-extras' thumbnail worker, which loads our KIO::ThumbnailCreator plug-in from
# where `vistrel install --prefix` put it (QT_PLUGIN_PATH names that prefix's Qt plug-in folder) and
# the plug-in runs the installed `vistrel thumbnail`. Every document with a picture must get one, and
# every one without must fail, not hang. VISTREL_PREFIX=/usr tests an install already there (the
# package's). Prints "N passed, M failed" last.
set -uo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
check_program="$build/kde/kde-preview-check"
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)"
if [ ! -x "$check_program" ] || [ ! -e "/usr/lib/$multiarch/qt5/plugins/kf5/kio/thumbnail.so" ]; then
    echo "the KDE plug-in was not built, or kio-extras is missing (./run installs libkf5kio-dev, extra-cmake-modules, qtbase5-dev, kio-extras)"
    echo "0 passed, 1 failed"
    exit 1
fi
scratch="$(mktemp -d /tmp/vistrel-kde-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT

prefix="${VISTREL_PREFIX:-$scratch/prefix}"
if [ -z "${VISTREL_PREFIX:-}" ]; then
    "$build/vistrel" install --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
        { cat "$scratch/install.log"; echo "vistrel install --prefix failed"; echo "0 passed, 1 failed"; exit 1; }
fi

mkdir -p "$scratch/documents/with" "$scratch/documents/without" "$scratch/home"
mkdir -m 0700 "$scratch/runtime"
corpus="$top/tests/corpus"
cp "$corpus"/eps/*.eps "$corpus/ai/BlueSquare.ai" "$corpus/indd/testINDD.indd" "$scratch/documents/with/"
cp "$corpus/ai/fixture-adobe-illustrator.pdf" "$scratch/documents/with/Poster (final) v2.ai"
cp "$corpus/indd/Neddy_Flyer_HeatherRyan.indd" "$scratch/documents/without/"
printf '%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 0 0\n' >"$scratch/documents/without/empty.eps"

plugins="$prefix/lib/$multiarch/qt5/plugins"
preview() {
    timeout -s KILL 300 env -i PATH=/usr/bin:/bin HOME="$scratch/home" XDG_CACHE_HOME="$scratch/cache" \
        XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime" \
        XDG_DATA_DIRS="$prefix/share:/usr/share" QT_PLUGIN_PATH="$1" QT_QPA_PLATFORM=offscreen \
        "$check_program" "$scratch"/documents/with/* "$scratch"/documents/without/*
}
# First without our plug-in (unless it is in Qt's own folder): then KIO has nothing that draws these.
control=""
[ -z "${VISTREL_PREFIX:-}" ] && control="$(preview "$scratch/no-plugins" 2>/dev/null)"
rm -rf "$scratch/cache"
preview "$plugins" >"$scratch/said" 2>"$scratch/errors"
status=$?
sed 's/^/# /' "$scratch/said"
grep -v '^$' "$scratch/errors" | head -n 20 | sed 's/^/# (stderr) /'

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
[ "$status" = 0 ]
check $? "KIO's preview job ended (status $status)"
grep -qx 'plugin vistrelthumbnail default' "$scratch/said"
check $? "our plug-in is among the ones Dolphin uses by default"
if [ -z "${VISTREL_PREFIX:-}" ]; then
    ! echo "$control" | grep -q '^thumbnail '
    check $? "without our plug-in KIO makes none of these thumbnails (so the ones below are ours)"
fi
for path in "$scratch"/documents/with/*; do
    line="$(grep -F " $path" "$scratch/said" | grep -E "^(thumbnail|failed) " | head -1)"
    read -r kind width height _ <<<"$line"
    [ "$kind" = thumbnail ] && [ "$(( width > height ? width : height ))" = 128 ]
    check $? "a 128 px thumbnail of $(basename "$path") ($line)"
done
for path in "$scratch"/documents/without/*; do
    grep -qxF "failed $path" "$scratch/said"
    check $? "$(basename "$path") reported as having no thumbnail"
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
