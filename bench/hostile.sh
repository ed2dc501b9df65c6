#!/usr/bin/env bash
# Whole-process time and peak memory (children included) of hostile inputs: the fixtures of
# scripts/make-hostile-fixtures.py through thumbnail, preview, info and info --picture.
#   bench/hostile.sh [VISTREL] [TIMEOUT_SECONDS]
# Prints one line per file and command: seconds, peak resident MB (from /usr/bin/time -v: the
# largest single process of the request, the command or an engine it ran), the peak of the command
# and its engines together (bench/tree-peak.py, sampled every 2 ms), and the exit status (137:
# killed at TIMEOUT_SECONDS by this script).
set -u
here="$(cd "$(dirname "$0")/.." && pwd)"
vistrel="${1:-$here/build/vistrel}"
limit="${2:-60}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 "$here/scripts/make-hostile-fixtures.py" "$work/in"
export HOME="$work/home"
mkdir -p "$HOME" "$work/out"
printf '%-26s %-10s %8s %9s %9s %5s\n' file command seconds peak-MB all-MB exit
for file in huge-page-14400.ai a4.ai huge-page-30000.ai huge-page-30000.eps nested-forms-40.ai gs-memory-bomb.eps \
    pict-stretch-4000.fh11 pict-stretch-10000.fh11 gif-promise-10000.fh11 png-promise-10000.fh11 sparse-20g.ai \
    saves-3000000.ai links-3662-never-ends.eps xmp-long-paths.eps xmp-long-paths.indd; do
    for command in thumbnail preview info picture; do
        case "$command" in
        thumbnail) arguments=(thumbnail -s 256 "$work/in/$file" "$work/out/t.png") ;;
        preview) arguments=(preview -o "$work/out" "$work/in/$file") ;;
        info) arguments=(info --json "$work/in/$file") ;;
        picture) arguments=(info --json --picture "$work/in/$file") ;;
        esac
        /usr/bin/time -v -o "$work/time" "$vistrel" "${arguments[@]}" >/dev/null 2>&1 &
        timer=$!
        python3 "$here/bench/tree-peak.py" "$timer" >"$work/all" &
        sampler=$!
        # A watchdog that kills the command (the timer's only child) when it runs too long; time
        # still reports what it used.
        (sleep "$limit"; pkill -KILL -P "$timer") >/dev/null 2>&1 &
        watchdog=$!
        wait "$timer"
        status=$?
        kill "$watchdog" 2>/dev/null
        wait "$watchdog" 2>/dev/null
        wait "$sampler"
        all=$(cat "$work/all")
        seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$work/time")
        peak=$(awk -F': ' '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$work/time")
        printf '%-26s %-10s %8.2f %9s %9s %5s\n' "$file" "$command" "$seconds" "$peak" "$all" "$status"
    done
done
