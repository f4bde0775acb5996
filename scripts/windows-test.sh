#!/bin/sh
# Cross-builds the program and its tests for 64-bit Windows and runs the whole suite under
# Wine, in a scratch Wine prefix that is removed afterwards with every Wine process it ran.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/packages.sh"
install_missing $BUILD_PACKAGES $TEST_PACKAGES $WINDOWS_PACKAGES
qt=$("$root/scripts/windows-qt.sh")

build="$root/build-win"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_PREFIX_PATH="$qt" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build "$build" -j "$(nproc)"

# One virtual X display for the whole run: Wine's desktop, made when the prefix is, stays on
# the display it was made on, and the programs that show a window use it.
export KORVANE_ROOT="$root" KORVANE_BUILD="$build"
xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
    . "$KORVANE_ROOT/scripts/wine.sh"
    start_wine
    ctest --test-dir "$KORVANE_BUILD" --output-on-failure -j "$(nproc)" "$@"
' sh "$@"
