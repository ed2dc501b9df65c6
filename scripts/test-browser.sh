#!/usr/bin/env bash
# Preview pages in a real browser: headless Chromium opens folders that the host's preview writer made
# (hand-made fixtures, and `vistrel preview` of corpus documents) and checks what a person sees.
# Installs Chromium (apt) and the test's npm package when they are missing. Run from anywhere after a build.
#   scripts/test-browser.sh            BUILD defaults to ./build; SCREENSHOTS=DIR keeps page screenshots
#                                      (every page in every variant: light/dark, 1x/2x, wide/narrow)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$top/build}"
browser_tests="$top/tests/browser"
corpus="$top/tests/corpus"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_debian_packages() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

if [ ! -x "$build/vistrel" ] || [ ! -x "$build/vistrel_tests" ]; then
    echo "test-browser: no build in $build (run ./run build first)" >&2
    echo "0 passed, 1 failed"
    exit 1
fi

command -v chromium >/dev/null 2>&1 || install_debian_packages chromium chromium-driver
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    install_debian_packages nodejs npm
fi

if [ ! -f "$browser_tests/node_modules/playwright-core/package.json" ] \
    || [ "$browser_tests/package-lock.json" -nt "$browser_tests/node_modules/.package-lock.json" ]; then
    (cd "$browser_tests" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/vistrel-browser.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/corpus" "$work/info"

# Pages from hand-made records, written by the same preview writer the host uses.
if ! VISTREL_BROWSER_FIXTURES="$work/fixtures" "$build/vistrel_tests" --gtest_filter='BrowserFixture.*' >"$work/fixtures.log" 2>&1; then
    cat "$work/fixtures.log"
    echo "0 passed, 1 failed"
    exit 1
fi

# Pages of every corpus document of a type the generator serves, with the default settings (a fresh
# HOME has no preferences file).
documents=()
for folder in ai eps indd inx freehand; do
    for document in "$corpus/$folder"/*; do
        # Licence notices kept beside the documents they cover are no documents.
        case "$(basename "$document")" in LICENSE* | README*) continue ;; esac
        [ -f "$document" ] && documents+=("$document")
    done
done
if [ ${#documents[@]} -lt 10 ]; then
    echo "test-browser: tests/corpus holds only ${#documents[@]} documents to preview" >&2
    echo "0 passed, 1 failed"
    exit 1
fi
corpus_arguments=()
host_failures=0
if [ ${#documents[@]} -gt 0 ]; then
    export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
    for document in "${documents[@]}"; do
        name="$(basename "$document")"
        # The FreeHand sample is BinHex text that no extension names: say its type.
        type_arguments=()
        case "$document" in */freehand/*) type_arguments=(-c com.macromedia.freehand.fh11-image) ;; esac
        if ! (cd "$build" && ./vistrel preview "${type_arguments[@]}" -o "$work/corpus" "$document" >/dev/null); then
            echo "not ok - vistrel preview $name"
            host_failures=$((host_failures + 1))
        fi
        (cd "$build" && ./vistrel info "${type_arguments[@]}" --json "$document" >"$work/info/$name.json" 2>/dev/null) || rm -f "$work/info/$name.json"
    done
    # Documents of several pages, for the page strip: drawn for a 2x screen, so that the strip is sharp
    # in every variant (each page is drawn at the scale of the screen the preview is made for).
    for document in "$top/tests/data/pages"/*; do
        name="$(basename "$document")"
        if ! (cd "$build" && ./vistrel preview --scale 2 -o "$work/corpus" "$document" >/dev/null); then
            echo "not ok - vistrel preview $name"
            host_failures=$((host_failures + 1))
        fi
        (cd "$build" && ./vistrel info --json "$document" >"$work/info/$name.json" 2>/dev/null) || rm -f "$work/info/$name.json"
    done
    corpus_arguments=(--corpus "$work/corpus" --info-json "$work/info")
fi

screenshot_arguments=()
if [ -n "${SCREENSHOTS:-}" ]; then
    screenshot_arguments=(--screenshots "$SCREENSHOTS")
fi

cd "$browser_tests"
node run.mjs --fixtures "$work/fixtures" --earlier-failures "$host_failures" "${corpus_arguments[@]}" "${screenshot_arguments[@]}"
