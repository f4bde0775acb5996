#!/bin/sh
# Cross-builds the program and its tests for 32-bit Windows and runs the whole suite under
# Wine twice: in a 32-bit prefix set to Windows 7, the oldest Windows it runs on, and in a
# 64-bit one set to Windows 10. Each prefix is removed afterwards with every Wine process
# it ran.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/windows.sh"

build="$root/build-win"
build_for_windows "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON

# One virtual X display for each run: Wine's desktop, made when the prefix is, stays on
# the display it was made on, and the programs that show a window use it.
export KORVANE_ROOT="$root" KORVANE_BUILD="$build"
for prefix in "win32 win7" "win64 win10"; do
    echo "=== Windows suite under Wine: $prefix"
    # shellcheck disable=SC2086 # architecture and version
    xvfb-run -a -s "-noreset -screen 0 1024x768x24" sh -c '
        root="$KORVANE_ROOT"; . "$root/scripts/windows.sh"
        start_wine "$1" "$2"
        shift 2
        ctest --test-dir "$KORVANE_BUILD" --output-on-failure -j "$(nproc)" "$@"
    ' sh $prefix "$@"
done
