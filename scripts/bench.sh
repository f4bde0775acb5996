#!/bin/sh
# Builds an optimised tree and runs the benchmarks: the work behind Save, Read and the list
# display (Google Benchmark), Save and Read timed on their own beside the tree before the file
# layer was made safe, each command of the window from the click to its painted answer,
# --print of the largest file against --version, then start-up against an empty and a
# one-label Qt window on Xvfb. The machine's load is printed with the figures: compare runs
# made side by side.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/packages.sh"
install_missing $BUILD_PACKAGES $TEST_PACKAGES libbenchmark-dev

build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build "$build" -j "$(nproc)"
echo "machine: $(nproc) cores, $(free -g | awk '/^Mem/ {print $2}') GiB"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
# Qt wants a runtime folder of the user's own; without a login session (root on a build
# machine, a CI job) it has none and warns at every start: a private one for this run.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=$(mktemp -d)
    trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
    export XDG_RUNTIME_DIR
fi
"$build/bench/bench_work"
# Save and Read against the tree before its file layer was made safe, built for the run.
. "$root/bench/save_read_earlier.sh"
earlier=$(mktemp -d)
if program=$(build_earlier_save_read "$earlier" linux); then
    compare_save_read 7 "$program" "$build/bench/save_read"
else
    "$build/bench/save_read"
fi
rm -rf "$earlier"
"$build/bench/read_calls"
# --print of the largest file against --version, each as a whole process without a display.
"$build/bench/print_start" "$build/app/KorvaneConfig" 101
# The answers on a display of their own, as the program shows them.
xvfb-run -a -s "-noreset -screen 0 1024x768x24" env QT_QPA_PLATFORM=xcb \
    "$build/bench/answers" 21
"$root/bench/startup.sh" "$build/app/KorvaneConfig" "$build/bench/empty_window" \
    "$build/bench/label_window" "$build/bench/controls_window" "$build/bench/libfirst_frame.so" 61
