#!/bin/bash
# Start-up of the program against yardsticks of the same size, an empty Qt window, the same
# window with one Cyrillic label and the program's controls in a plain window, in one run on
# one virtual X display that never resets between clients, the order of the programs turned by
# one every round: the time from exec to the first complete frame (stamped from outside the
# program by a preloaded library) and the peak resident memory (VmHWM) once it has settled.
# Prints the medians and the program's ratios to the yardsticks.
#   bench/startup.sh PROGRAM EMPTY_WINDOW LABEL_WINDOW CONTROLS_WINDOW FIRST_FRAME_LIBRARY [RUNS]
# With KORVANE_BENCH_LAUNCHER=/usr/lib/wine/wine (and KORVANE_BENCH_DISPLAY set, on the
# display where Wine's windows are) it times the Windows build under Wine; the first frame is
# then seen from outside, by the painted_window program that KORVANE_BENCH_WAITER names: the
# time runs to the window's first drawing after which it shows what it settles on, and the
# time to its mapping is printed beside it.
set -euo pipefail
program=$(realpath "$1")
empty=$(realpath "$2")
label=$(realpath "$3")
controls=$(realpath "$4")
stamper=${5:+$(realpath "$5")}
runs=${6:-21}
script=$(realpath "$0")

# The samples, and whatever the programs might leave, go to a folder of this run only.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

if [ -z "${KORVANE_BENCH_DISPLAY:-}" ]; then
    # -noreset: a server that resets when its last client leaves makes every next client
    # wait for it, which would squeeze every ratio towards 1.
    KORVANE_BENCH_DISPLAY=1 xvfb-run -a -s "-noreset -screen 0 1024x768x24" "$script" \
        "$program" "$empty" "$label" "$controls" "$stamper" "$runs"
    exit
fi

now() { date +%s%N; }

# Prints "milliseconds kilobytes mapped" for one start of $1, in tenths of a millisecond.
measure() {
    if [ -n "${KORVANE_BENCH_LAUNCHER:-}" ]; then
        # The animation's rectangle may move on before the window settles.
        WINEQT_QPA_PLATFORM=windows "$KORVANE_BENCH_WAITER" -i 364,2,100,82 -- \
            "$KORVANE_BENCH_LAUNCHER" "$1" | awk '{ print $1, $3, $2 }'
        return
    fi
    local start pid ready peak stamp=$PWD/first-frame
    rm -f "$stamp"
    start=$(now)
    QT_QPA_PLATFORM=xcb KORVANE_FIRST_FRAME=$stamp LD_PRELOAD=$stamper "$1" &
    pid=$!
    until [ -s "$stamp" ]; do
        kill -0 "$pid" 2>/dev/null || { echo "$1 ended before its first frame" >&2; exit 1; }
        [ $(($(now) - start)) -lt 20000000000 ] || { echo "$1 shows no frame" >&2; exit 1; }
        sleep 0.001
    done
    ready=$(cat "$stamp")
    sleep 0.5
    peak=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo "$(((ready - start) / 100000)) $peak -"
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# The pointer away from every window: one over a button starts its hover animation, which
# would count as drawing of the window.
if [ -n "${KORVANE_BENCH_LAUNCHER:-}" ]; then
    xdotool mousemove 0 0
fi
names=(program empty label controls)
declare -A path=([program]=$program [empty]=$empty [label]=$label [controls]=$controls)
for name in "${names[@]}"; do
    : > "$name.txt"
    measure "${path[$name]}" > /dev/null # warm the caches for all of them
done
# Each round starts with the next program, so that none always follows the same one or
# always comes first after a pause.
for round in $(seq 0 $((runs - 1))); do
    for i in 0 1 2 3; do
        name=${names[$(((round + i) % 4))]}
        measure "${path[$name]}" >> "$name.txt"
    done
done

time_of() { cut -d' ' -f1 "$1.txt" | median; }
peak_of() { cut -d' ' -f2 "$1.txt" | median; }
mapped_of() { cut -d' ' -f3 "$1.txt" | median; }
what="first frame"
[ -n "${KORVANE_BENCH_LAUNCHER:-}" ] && what="painted window; mapped beside it"
echo "start-up, median of $runs rounds in turned order (time from exec to the $what):"
row() {
    local mapped=""
    [ -n "${KORVANE_BENCH_LAUNCHER:-}" ] && mapped=$(mapped_of "$2")
    awk -v n="$1" -v t="$(time_of "$2")" -v m="$(peak_of "$2")" -v p="$mapped" 'BEGIN {
        printf "  %-18s %7.1f ms %8.1f MiB peak", n, t / 10, m / 1024
        if (p != "") printf "   (mapped at %.1f ms)", p / 10
        printf "\n" }'
}
row KorvaneConfig program
row "empty window" empty
row "one-label window" label
row "controls window" controls
awk -v pt="$(time_of program)" -v pm="$(peak_of program)" -v et="$(time_of empty)" \
    -v em="$(peak_of empty)" -v lt="$(time_of label)" -v lm="$(peak_of label)" \
    -v ct="$(time_of controls)" -v cm="$(peak_of controls)" 'BEGIN {
        printf "  ratio to the empty window      %5.2fx time %5.2fx memory\n", pt / et, pm / em
        printf "  ratio to the one-label window  %5.2fx time %5.2fx memory\n", pt / lt, pm / lm
        printf "  ratio to the controls window   %5.2fx time %5.2fx memory\n", pt / ct, pm / cm
        printf "  the controls window to the one-label window %5.2fx time\n", ct / lt
    }'
# Each round's program beside the yardsticks of the same round: the load of the moment
# weighs on all alike.
round_ratios() {
    paste -d' ' program.txt "$1.txt" | awk '{ print $1 / $4, $2 / $5 }' > "ratios-$1.txt"
    local time_ratio peak_ratio within
    time_ratio=$(cut -d' ' -f1 "ratios-$1.txt" | median)
    peak_ratio=$(cut -d' ' -f2 "ratios-$1.txt" | median)
    within=$(awk -v goal="$3" '$1 <= goal { n++ } END { printf "%d", 100 * n / NR }' \
        "ratios-$1.txt")
    printf "  rounds' median ratio to the %-16s %5.2fx time %5.2fx memory" \
        "$2" "$time_ratio" "$peak_ratio"
    echo " ($within % of the rounds within $3x)"
}
round_ratios label "one-label window" 1.10
round_ratios controls "controls window" 1.05
echo "  (goals: 1.10x time and 1.07x memory of the one-label window, or 1.05x time of the"
echo "  controls window where that shows the rest to be the platform's own drawing)"
echo "  load average: $(cut -d' ' -f1-3 /proc/loadavg)"
