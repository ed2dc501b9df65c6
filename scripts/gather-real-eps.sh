#!/usr/bin/env bash
# Gathers real EPS and Illustrator files, written by tools none of us wrote, from Debian's packages:
# downloads each package that ships some (without installing it), unpacks it in a scratch folder and
# copies its EPS and .ai files to DEST/PACKAGE/... . The files keep their packages' licences
# (DEST/PACKAGE/copyright); they stay outside the repository.
#   scripts/gather-real-eps.sh DEST [MAX_PER_PACKAGE]
set -euo pipefail
dest="${1:?usage: gather-real-eps.sh DEST [MAX_PER_PACKAGE]}"
limit="${2:-120}"
mkdir -p "$dest"
dest="$(cd "$dest" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

if ! command -v apt-file >/dev/null; then
    echo "gather-real-eps: needs apt-file (apt-get install apt-file && apt-file update)" >&2
    exit 1
fi
# Every package of the archive with an EPS or Illustrator file, from the archive's contents index.
apt-file search -x '\.(eps|epsi|epsf|ai)$' | cut -d: -f1 | sort -u >"$scratch/packages"
echo "$(wc -l <"$scratch/packages") packages ship EPS or Illustrator files" >&2

while read -r package; do
    [ -d "$dest/$package" ] && continue
    (cd "$scratch" && apt-get download -qq "$package" >/dev/null 2>&1) || { echo "  $package: no download" >&2; continue; }
    mkdir -p "$scratch/x"
    dpkg-deb -x "$scratch"/"${package}"_*.deb "$scratch/x"
    mkdir -p "$dest/$package"
    # Many packages ship one tool's output hundreds of times: a sample, in a stable order, is enough.
    find "$scratch/x" -type f \( -iname '*.eps' -o -iname '*.epsi' -o -iname '*.epsf' -o -iname '*.ai' \) \
        -size -8M | LC_ALL=C sort >"$scratch/files"
    total=$(wc -l <"$scratch/files")
    step=$(( (total + limit - 1) / limit ))
    [ "$step" -ge 1 ] || step=1
    awk -v step="$step" '(NR - 1) % step == 0' "$scratch/files" | while IFS= read -r file; do
        relative="${file#"$scratch/x/"}"
        cp "$file" "$dest/$package/${relative//\//__}"
    done
    copyright="$(find "$scratch/x/usr/share/doc" -name copyright 2>/dev/null | head -n 1)"
    [ -n "$copyright" ] && cp "$copyright" "$dest/$package/copyright"
    echo "  $package: $(find "$dest/$package" -type f ! -name copyright | wc -l) files" >&2
    rm -rf "$scratch/x" "$scratch"/*.deb
done <"$scratch/packages"
echo "$(find "$dest" -type f ! -name copyright | wc -l) files in $dest" >&2
