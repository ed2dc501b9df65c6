#!/usr/bin/env bash
# What each command does with paths that are not plain documents or plain outputs: a FIFO given as
# the document, FIFOs where resource-fork sidecars are looked for, a read-only OUT, a device OUT and
# symbolic links already inside NAME.qlpreview/. Per case: exit status, wall time, peak memory
# (/usr/bin/time -v), the first line on stderr, and whether anything outside the output changed.
#   bench/file-safety.sh [BUILD_DIR]      (default: build; each run is cut off after 10 s)
set -uo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build}"
vistrel="$build/vistrel"
corpus="$top/tests/corpus"
[ -x "$vistrel" ] || { echo "no $vistrel: build first" >&2; exit 1; }
scratch="$(mktemp -d /tmp/vistrel-files-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home"
mkdir -p "$HOME"

# name, then the command; prints one table row.
measure() {
    local name="$1"
    shift
    local start end status
    start=$(date +%s%N)
    timeout -s KILL 10 /usr/bin/time -v -o "$scratch/time" "$@" >"$scratch/out" 2>"$scratch/err"
    status=$?
    end=$(date +%s%N)
    local peak
    peak=$(grep -o 'Maximum resident set size (kbytes): [0-9]*' "$scratch/time" 2>/dev/null | grep -o '[0-9]*$')
    [ "$status" -eq 137 ] && status="killed at 10 s"
    printf '| %s | %s | %d ms | %s KB | %s | %s |\n' "$name" "$status" $(((end - start) / 1000000)) "${peak:--}" \
        "$(head -1 "$scratch/err" | cut -c1-90)" "$(outside)"
}

# Files outside the outputs, by checksum: a change in any of them is a file harmed.
snapshot() { (cd "$scratch/world" && find . -type f -print0 | sort -z | xargs -0r md5sum) >"$scratch/world.md5"; }
outside() { (cd "$scratch/world" && find . -type f -print0 | sort -z | xargs -0r md5sum) | cmp -s - "$scratch/world.md5" && echo "nothing" || echo "CHANGED"; }

mkdir -p "$scratch/world/docs" "$scratch/world/precious"
echo "precious" >"$scratch/world/precious/keep.txt"
cp "$corpus/ai/BlueSquare.ai" "$scratch/world/docs/Square.ai"
snapshot

printf '| case | exit | wall | peak RSS | stderr | outside files |\n|---|---|---|---|---|---|\n'

mkfifo "$scratch/world/docs/fifo.ai"
measure "FIFO as FILE: info" "$vistrel" info "$scratch/world/docs/fifo.ai"
measure "FIFO as FILE: thumbnail" "$vistrel" thumbnail "$scratch/world/docs/fifo.ai" "$scratch/out.png"
measure "FIFO as FILE: preview" "$vistrel" preview -o "$scratch/previews" "$scratch/world/docs/fifo.ai"
rm "$scratch/world/docs/fifo.ai"

# An InDesign file with no embedded picture: the picture is looked for in its resource fork.
printf 'no picture here' >"$scratch/world/docs/Plain.indd"
snapshot
mkfifo "$scratch/world/docs/._Plain.indd"
measure "FIFO ._NAME sidecar: thumbnail" "$vistrel" thumbnail "$scratch/world/docs/Plain.indd" "$scratch/out.png"
measure "FIFO ._NAME sidecar: preview" "$vistrel" preview -o "$scratch/previews" "$scratch/world/docs/Plain.indd"
measure "FIFO ._NAME sidecar: info --picture" "$vistrel" info --picture "$scratch/world/docs/Plain.indd"
rm "$scratch/world/docs/._Plain.indd"
mkdir -p "$scratch/world/docs/__MACOSX"
mkfifo "$scratch/world/docs/__MACOSX/._Plain.indd"
measure "FIFO __MACOSX/._NAME sidecar: thumbnail" "$vistrel" thumbnail "$scratch/world/docs/Plain.indd" "$scratch/out.png"
rm -r "$scratch/world/docs/__MACOSX"

cp "$corpus/ai/BlueSquare.ai" "$scratch/world/readonly.png"
chmod 444 "$scratch/world/readonly.png"
snapshot
measure "read-only OUT" "$vistrel" thumbnail "$scratch/world/docs/Square.ai" "$scratch/world/readonly.png"
[ -e "$scratch/world/readonly.png" ] || echo "(read-only OUT was removed)"
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
    # Root writes through missing write permission; a user meets it as it is.
    chmod 755 "$scratch" "$scratch/world" "$scratch/world/docs"
    chmod 644 "$scratch/world/docs/Square.ai"
    chown nobody "$scratch/world"
    chown nobody "$scratch/world/readonly.png"
    snapshot
    measure "read-only OUT, as nobody" setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/nonexistent \
        "$vistrel" thumbnail "$scratch/world/docs/Square.ai" "$scratch/world/readonly.png"
    [ -e "$scratch/world/readonly.png" ] || echo "(read-only OUT was removed)"
fi

if [ "$(id -u)" -eq 0 ]; then
    # A device node of our own, not the system's /dev/full: the old build removes it.
    mknod "$scratch/full.png" c 1 7
    measure "device OUT (char 1,7 like /dev/full)" "$vistrel" thumbnail "$scratch/world/docs/Square.ai" "$scratch/full.png"
    [ -c "$scratch/full.png" ] && echo "(device OUT kept)" || echo "(device OUT removed or replaced)"
else
    measure "device OUT /dev/full" "$vistrel" thumbnail "$scratch/world/docs/Square.ai" /dev/full
fi

rm -rf "$scratch/previews"
mkdir -p "$scratch/previews/Square.ai.qlpreview"
for name in Preview.html Icon.tiff Icon.tiff.png spacer.png; do
    ln -s "$scratch/world/precious/keep.txt" "$scratch/previews/Square.ai.qlpreview/$name"
done
snapshot
measure "links in NAME.qlpreview/" "$vistrel" preview -o "$scratch/previews" "$scratch/world/docs/Square.ai"

# The same links with our marker planted among them: the folder is replaced whole, the links removed
# as links, nothing they point at written.
touch "$scratch/previews/Square.ai.qlpreview/.vistrel-preview"
snapshot
measure "links + marker in NAME.qlpreview/" "$vistrel" preview -o "$scratch/previews" "$scratch/world/docs/Square.ai"
