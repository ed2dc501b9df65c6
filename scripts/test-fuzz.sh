#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into build-fuzz/, over the project's own libraries
# built with the sanitizers, and runs each for a short, bounded time (FUZZ_SECONDS, default 10) with
# its dictionary. Fails on any crash, leak, timeout
# or undefined behaviour; the finding is left in build-fuzz/findings/. Installs clang when missing.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
seconds="${FUZZ_SECONDS:-10}"

# libFuzzer comes with clang; install it when this machine has none.
if ! command -v clang++-14 >/dev/null || ! command -v clang-14 >/dev/null \
    || ! dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q 'install ok installed'; then
    echo "Installing: clang-14 libclang-rt-14-dev"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends clang-14 libclang-rt-14-dev >/dev/null
fi

if [ ! -f build-fuzz/build.ninja ]; then
    launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVISTREL_FUZZ=ON \
        "${launcher[@]}" >/dev/null
fi
cmake --build build-fuzz -j "$(nproc)" --target fuzz

mkdir -p build-fuzz/findings
passed=0
failed=0
for source in fuzz/fuzz_*.cpp; do
    name="$(basename "$source" .cpp)"
    binary="build-fuzz/$name"
    [ -x "$binary" ] || { echo "test-fuzz: $name was not built"; failed=$((failed + 1)); continue; }
    corpus="$(mktemp -d /tmp/vistrel-fuzz-XXXXXX)"
    options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192
        -artifact_prefix="build-fuzz/findings/$name-" -print_final_stats=0)
    [ -f "fuzz/$name.dict" ] && options+=(-dict="fuzz/$name.dict")
    # Real documents of tests/corpus start the targets whose input they are.
    case "$name" in
        fuzz_pict) cp tests/corpus/pict/* "$corpus/" ;;
        fuzz_resource_fork) cp tests/corpus/macfork/* "$corpus/" ;;
        fuzz_metadata_window) cp tests/corpus/inx/* "$corpus/" ;;
        fuzz_rdf_metadata)
            # A packet's content (after "<x:xmpmeta") in attribute form: a tool, a font, a swatch.
            printf '%s' ' xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmlns:xmpTPg="http://ns.adobe.com/xap/1.0/t/pg/"
 xmlns:xmpG="http://ns.adobe.com/xap/1.0/g/" xmlns:stFnt="http://ns.adobe.com/xap/1.0/sType/Font#" xmp:CreatorTool="Tool">
<xmpTPg:Fonts><rdf:Bag><rdf:li stFnt:fontName="F-Bold" stFnt:fontFamily="F"/></rdf:Bag></xmpTPg:Fonts>
<xmpTPg:Colorants><rdf:Seq><rdf:li><rdf:Description xmpG:swatchName="S" xmpG:mode="RGB" xmpG:red="255"/></rdf:li>
</rdf:Seq></xmpTPg:Colorants></rdf:Description></rdf:RDF>' >"$corpus/attribute-form.xmp" ;;
        fuzz_property_list)
            cp generator/Info.plist.in "$corpus/"
            # A binary list: [ "k", 42, { "k": true } ], its offset table and its trailer.
            objects='\xa3\x01\x02\x03\x51k\x10\x2a\xd1\x01\x04\x09'
            table='\x08\x0c\x0e\x10\x13'
            trailer='\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x05'
            trailer+='\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x14'
            printf "bplist00$objects$table$trailer" >"$corpus/list.bplist" ;;
    esac
    if "$binary" "${options[@]}" "$corpus" >"build-fuzz/findings/$name.log" 2>&1; then
        echo "test-fuzz: $name ok ($(grep -o 'Done [0-9]* runs' "build-fuzz/findings/$name.log" | tail -1))"
        passed=$((passed + 1))
    else
        echo "test-fuzz: $name FAILED, see build-fuzz/findings/$name.log"
        grep -E 'ERROR|SUMMARY|runtime error' "build-fuzz/findings/$name.log" | head -5 || true
        failed=$((failed + 1))
    fi
    rm -rf "$corpus"
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
