#!/bin/bash
# Start-up of the program against two yardsticks of the same size, an empty Qt window and the
# same window with one Cyrillic label, in one interleaved run on one virtual X display that
# never resets between clients: the time from exec to the first complete frame (stamped from
# outside the program by a preloaded library) and the peak resident memory (VmHWM) once it
# has settled. Prints the medians and the program's ratios to both yardsticks.
#   bench/startup.sh PROGRAM EMPTY_WINDOW LABEL_WINDOW FIRST_FRAME_LIBRARY [RUNS]
# With KORVANE_BENCH_LAUNCHER=/usr/lib/wine/wine64 (and KORVANE_BENCH_DISPLAY set, on the
# display where Wine's desktop is) it times the Windows build under Wine; the first frame is
# then not seen from outside, and the time runs to the window's mapping.
set -euo pipefail
program=$(realpath "$1")
empty=$(realpath "$2")
label=$(realpath "$3")
stamper=${4:+$(realpath "$4")}
runs=${5:-21}
script=$(realpath "$0")

# The samples, and whatever the programs might leave, go to a folder of this run only.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

if [ -z "${KORVANE_BENCH_DISPLAY:-}" ]; then
    # -noreset: a server that resets when its last client leaves makes every next client
    # wait for it, which would squeeze every ratio towards 1.
    KORVANE_BENCH_DISPLAY=1 xvfb-run -a -s "-noreset -screen 0 1024x768x24" "$script" \
        "$program" "$empty" "$label" "$stamper" "$runs"
    exit
fi

now() { date +%s%N; }

# Whether process $1 has shown its first frame (stamped in $2), or under Wine its window.
shown() {
    if [ -n "${KORVANE_BENCH_LAUNCHER:-}" ]; then
        xdotool search --onlyvisible --pid "$1" > /dev/null 2>&1
    else
        [ -s "$2" ]
    fi
}

# Prints "milliseconds kilobytes" for one start of $1.
measure() {
    local start pid ready peak stamp=$PWD/first-frame
    rm -f "$stamp"
    start=$(now)
    if [ -n "${KORVANE_BENCH_LAUNCHER:-}" ]; then
        WINEQT_QPA_PLATFORM=windows "$KORVANE_BENCH_LAUNCHER" "$1" &
    else
        QT_QPA_PLATFORM=xcb KORVANE_FIRST_FRAME=$stamp LD_PRELOAD=$stamper "$1" &
    fi
    pid=$!
    until shown "$pid" "$stamp"; do
        kill -0 "$pid" 2>/dev/null || { echo "$1 ended before its first frame" >&2; exit 1; }
        [ $(($(now) - start)) -lt 20000000000 ] || { echo "$1 shows no frame" >&2; exit 1; }
        sleep 0.001
    done
    if [ -s "$stamp" ]; then ready=$(cat "$stamp"); else ready=$(now); fi
    sleep 0.5
    peak=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo "$(((ready - start) / 100000)) $peak" # tenths of a millisecond
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

: > program.txt
: > empty.txt
: > label.txt
for window in "$empty" "$label" "$program"; do
    measure "$window" > /dev/null # warm the caches for all three
done
for _ in $(seq "$runs"); do
    measure "$program" >> program.txt
    measure "$empty" >> empty.txt
    measure "$label" >> label.txt
done

time_of() { cut -d' ' -f1 "$1.txt" | median; }
peak_of() { cut -d' ' -f2 "$1.txt" | median; }
program_time=$(time_of program) program_peak=$(peak_of program)
empty_time=$(time_of empty) empty_peak=$(peak_of empty)
label_time=$(time_of label) label_peak=$(peak_of label)
what="first frame"
[ -n "${KORVANE_BENCH_LAUNCHER:-}" ] && what="mapped window"
echo "start-up, median of $runs interleaved runs (time from exec to the $what):"
row() { awk -v n="$1" -v t="$2" -v m="$3" 'BEGIN { printf "  %-16s %7.1f ms %8.1f MiB peak\n", n, t / 10, m / 1024 }'; }
row KorvaneConfig "$program_time" "$program_peak"
row "empty window" "$empty_time" "$empty_peak"
row "one-label window" "$label_time" "$label_peak"
awk -v pt="$program_time" -v pm="$program_peak" -v et="$empty_time" -v em="$empty_peak" \
    -v lt="$label_time" -v lm="$label_peak" 'BEGIN {
        printf "  ratio to the empty window      %5.2fx time %5.2fx memory\n", pt / et, pm / em
        printf "  ratio to the one-label window  %5.2fx time %5.2fx memory\n", pt / lt, pm / lm
    }'
# Each round's program beside the yardstick started just after it: the load of the moment
# weighs on both alike.
paste -d' ' program.txt label.txt | awk '{ print $1 / $3, $2 / $4 }' > ratios.txt
time_ratio=$(cut -d' ' -f1 ratios.txt | median)
peak_ratio=$(cut -d' ' -f2 ratios.txt | median)
within=$(awk '$1 <= 1.10 { n++ } END { printf "%d", 100 * n / NR }' ratios.txt)
printf "  median of the rounds' ratios to the one-label window %5.2fx time %5.2fx memory\n" \
    "$time_ratio" "$peak_ratio"
echo "  (goal 1.10x, 1.07x; $within % of the rounds within 1.10x)"
echo "  load average: $(cut -d' ' -f1-3 /proc/loadavg)"
