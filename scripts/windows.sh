# Sourced by the Windows scripts: the cross-build, and a scratch Wine prefix to run it in.
# Needs root set to the top of the repository.
. "$root/scripts/packages.sh"

# Builds the tree for 64-bit Windows into the folder given, with the CMake options that
# follow, after Qt for mingw (built once, then taken from its cache).
build_for_windows() {
    build_dir=$1
    shift
    install_missing $BUILD_PACKAGES $TEST_PACKAGES $WINDOWS_PACKAGES
    qt=$("$root/scripts/windows-qt.sh")
    cmake -S "$root" -B "$build_dir" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_PREFIX_PATH="$qt" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake "$@"
    cmake --build "$build_dir" -j "$(nproc)"
}

# A scratch 64-bit Wine prefix for this run, ended with all its processes on exit.
export WINEPREFIX="${TMPDIR:-/tmp}/korvane-wine.$$"
export WINEARCH=win64 WINEDEBUG=-all
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

stop_wine() {
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
}

# A persistent server, and the prefix made once up front with the services' output going
# nowhere: otherwise the first program's start makes the prefix, and Wine's services inherit
# that program's output, which keeps whoever reads it (ctest) waiting.
start_wine() {
    trap stop_wine EXIT
    trap 'exit 1' INT TERM
    mkdir -p "$WINEPREFIX"
    "$wineserver" -p
    "$wine" wineboot --init > /dev/null 2>&1 < /dev/null
}
