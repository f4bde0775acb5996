#!/bin/sh
# Cross-builds the program and its tests for 64-bit Windows and runs the whole suite under
# Wine, in a scratch Wine prefix that is removed afterwards with every Wine process it ran.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/windows.sh"

build="$root/build-win"
build_for_windows "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON

# One virtual X display for the whole run: Wine's desktop, made when the prefix is, stays on
# the display it was made on, and the programs that show a window use it.
export KORVANE_ROOT="$root" KORVANE_BUILD="$build"
xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
    root="$KORVANE_ROOT"; . "$root/scripts/windows.sh"
    start_wine
    ctest --test-dir "$KORVANE_BUILD" --output-on-failure -j "$(nproc)" "$@"
' sh "$@"
