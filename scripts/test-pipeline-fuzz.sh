#!/usr/bin/env bash
# Whole-pipeline fuzzing: builds the command with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/, then mutates tests/corpus documents and the seeds of make-pipeline-seeds.py and runs
# preview (a folder and a single file), thumbnail, info --json (with --picture too), info -r and
# thumbnail --cache -r on each, within a budget per run (20 s,
# 512 MB peak resident memory), watching for crashes, sanitizer reports, overruns and files written
# outside the output (scripts/pipeline-fuzz.py says how).
#
#   scripts/test-pipeline-fuzz.sh                   the short run of ./run test (60 s, random seed 1)
#   PIPELINE_FUZZ_SECONDS=3600 PIPELINE_FUZZ_SEED=random scripts/test-pipeline-fuzz.sh     by hand
#
# Findings (input, surroundings, command, stderr) are kept in build-asan/pipeline-findings/.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
seconds="${PIPELINE_FUZZ_SECONDS:-60}"
seed="${PIPELINE_FUZZ_SEED:-1}"

command -v python3 >/dev/null || {
    echo "Installing: python3"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends python3 >/dev/null
}

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# -O1 and line tables only: the sanitizers' instrumentation makes -O2 builds of the JSON and image code
# several times slower to compile, and stack traces need no more.
sanitizers="-O1 -g1 -fsanitize=address,undefined -fno-omit-frame-pointer"
if [ ! -f build-asan/build.ninja ]; then
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE= "${launcher[@]}" \
        -DCMAKE_C_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS="$sanitizers" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
        -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
        -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" -DVISTREL_STATIC_COMMAND=OFF >/dev/null
fi
# The command and what it loads (bundle, drawing commands, PDF engine); not the tests.
cmake --build build-asan --target vistrel
# The release build judges runs that the sanitizers made slow or big.
if [ ! -f build/build.ninja ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
fi
cmake --build build --target vistrel

rm -rf build-asan/pipeline-seeds build-asan/pipeline-findings build-asan/pipeline-runs
mkdir -p build-asan/pipeline-runs
python3 scripts/make-pipeline-seeds.py build-asan/pipeline-seeds
seed_options=()
[ "$seed" = random ] || seed_options=(--seed "$seed")
status=0
python3 scripts/pipeline-fuzz.py --vistrel build-asan/vistrel --reference build/vistrel \
    --seeds build-asan/pipeline-seeds --seeds tests/corpus/ai --seeds tests/corpus/eps \
    --seeds tests/corpus/indd --seeds tests/corpus/inx \
    --seconds "$seconds" "${seed_options[@]}" --findings build-asan/pipeline-findings \
    --work build-asan/pipeline-runs || status=$?
rm -rf build-asan/pipeline-runs
exit "$status"
