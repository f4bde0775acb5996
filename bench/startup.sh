#!/bin/bash
# Start-up of the program against an empty Qt window of the same size, on one virtual X
# display, runs interleaved: the time from launch until the window is mapped, and the peak
# resident memory (VmHWM) once it has settled. Prints the medians and their ratios.
#   bench/startup.sh PROGRAM EMPTY_WINDOW [RUNS]
# With KORVANE_BENCH_LAUNCHER=/usr/lib/wine/wine64 (and KORVANE_BENCH_DISPLAY set, on the
# display where Wine's desktop is) it times the Windows build under Wine.
set -euo pipefail
program=$(realpath "$1")
empty=$(realpath "$2")
runs=${3:-21}
script=$(realpath "$0")

if [ -z "${KORVANE_BENCH_DISPLAY:-}" ]; then
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    cd "$scratch" # the program may leave nothing behind, but keep it out of the tree anyway
    KORVANE_BENCH_DISPLAY=1 xvfb-run -a -s "-screen 0 1024x768x24" "$script" \
        "$program" "$empty" "$runs"
    exit
fi

# Prints "milliseconds kilobytes" for one start of $1.
measure() {
    local start pid mapped peak
    start=$(date +%s%N)
    QT_QPA_PLATFORM=xcb WINEQT_QPA_PLATFORM=windows ${KORVANE_BENCH_LAUNCHER:-} "$1" &
    pid=$!
    until xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; do
        kill -0 "$pid" 2>/dev/null || { echo "$1 ended before showing its window" >&2; exit 1; }
        [ $(($(date +%s%N) - start)) -lt 20000000000 ] || { echo "$1 shows no window" >&2; exit 1; }
    done
    mapped=$(date +%s%N)
    sleep 0.5
    peak=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo "$(((mapped - start) / 1000000)) $peak"
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

: > program.txt
: > empty.txt
measure "$empty" > /dev/null # warm the caches for both
measure "$program" > /dev/null
for _ in $(seq "$runs"); do
    measure "$program" >> program.txt
    measure "$empty" >> empty.txt
done

pt=$(cut -d' ' -f1 program.txt | median); pm=$(cut -d' ' -f2 program.txt | median)
et=$(cut -d' ' -f1 empty.txt | median); em=$(cut -d' ' -f2 empty.txt | median)
echo "start-up, median of $runs interleaved runs:"
printf '  %-14s %6s ms %8s KiB peak\n' KorvaneConfig "$pt" "$pm" "empty window" "$et" "$em"
awk -v pt="$pt" -v et="$et" -v pm="$pm" -v em="$em" \
    'BEGIN { printf "  ratio          %6.2fx    %8.2fx   (goal: within 1.10x)\n", pt / et, pm / em }'
