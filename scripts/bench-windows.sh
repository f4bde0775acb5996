#!/bin/sh
# The Windows build's benchmarks under Wine: Save and Read of the largest file beside the tree
# before the file layer was made safe, each command from the click to its painted answer,
# then start-up to the painted window against an empty and a one-label Qt window and the same
# controls in a plain Qt window, as scripts/bench.sh does on Linux.
# Figures under Wine are Wine's, not those of a Windows machine.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/windows.sh"

build="$root/build-win-bench"
build_for_windows "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
# The program as it is shipped, its DLLs and plugins beside it, in a folder of this run only.
run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
cmake --install "$build" --prefix "$run" > /dev/null
cp "$build/bench/empty_window.exe" "$build/bench/label_window.exe" \
    "$build/bench/controls_window.exe" "$build/bench/save_read.exe" "$build/bench/answers.exe" "$run/"
# Times the painted window from outside Wine, on this machine's own X display.
g++ -std=c++20 -O2 "$root/bench/painted_window.cpp" -lX11 -lXdamage -o "$run/painted_window"
# Save and Read of the tree before its file layer was made safe, against the same DLLs.
. "$root/bench/save_read_earlier.sh"
earlier=$(mktemp -d)
if program=$(build_earlier_save_read "$earlier" windows "$("$root/scripts/windows-qt.sh")"); then
    cp "$program" "$run/save_read_earlier.exe"
fi
rm -rf "$earlier"

export KORVANE_ROOT="$root" KORVANE_RUN="$run"
xvfb-run -a -s "-noreset -screen 0 1024x768x24" sh -c '
    root="$KORVANE_ROOT"; . "$root/scripts/windows.sh"
    start_wine win32 win7
    echo "machine: $(nproc) cores, $(free -g | awk "/^Mem/ {print \$2}") GiB; under Wine $("$wine" --version)"
    echo "load average before: $(cut -d" " -f1-3 /proc/loadavg)"
    if [ -f "$KORVANE_RUN/save_read_earlier.exe" ]; then
        . "$root/bench/save_read_earlier.sh"
        (cd "$KORVANE_RUN" && compare_save_read 7 save_read_earlier.exe save_read.exe "$wine")
    else
        (cd "$KORVANE_RUN" && "$wine" save_read.exe)
    fi
    # In the Russian code page the users have (Wine takes it from the locale): the largest
    # path then reads as Latin and Cyrillic alternating, as on Linux, not as Latin alone.
    # In a window manager: without one Wine waits two seconds for a hidden window to be
    # withdrawn, which OK in the port dialog would count.
    openbox > /dev/null 2>&1 &
    manager=$!
    sleep 1
    (cd "$KORVANE_RUN" && LC_ALL=ru_RU.UTF-8 WINEQT_QPA_PLATFORM=windows "$wine" answers.exe 21)
    # The first Add after start against the later ones, a start at a time: under Wine a start
    # of the program waits for the one before it to end.
    adds=$(mktemp)
    for _ in 1 2 3 4 5 6 7 8 9; do
        (cd "$KORVANE_RUN" && LC_ALL=ru_RU.UTF-8 WINEQT_QPA_PLATFORM=windows \
            "$wine" answers.exe --first-add) | tr -d "\r" >> "$adds"
    done
    # A start that failed leaves no line, and the fifth of fewer is no median.
    if [ "$(grep -c "^[0-9.]* [0-9.]*$" "$adds")" -ne 9 ]; then
        echo "a start that times the first Add failed" >&2
        rm -f "$adds"
        kill "$manager"
        exit 1
    fi
    median() { cut -d" " -f"$1" "$adds" | sort -n | sed -n 5p; }
    echo "the first Add after start, median of 9 starts:"
    printf "  %-40s %6.1f ms\n" "the first" "$(median 1)" \
        "the next five of those starts, their median" "$(median 2)"
    rm -f "$adds"
    kill "$manager"
    wait "$manager" 2>/dev/null || true
    KORVANE_BENCH_DISPLAY=1 KORVANE_BENCH_LAUNCHER="$wine" \
        KORVANE_BENCH_WAITER="$KORVANE_RUN/painted_window" "$KORVANE_ROOT/bench/startup.sh" \
        "$KORVANE_RUN/KorvaneConfig.exe" "$KORVANE_RUN/empty_window.exe" \
        "$KORVANE_RUN/label_window.exe" "$KORVANE_RUN/controls_window.exe" "" 21
'
