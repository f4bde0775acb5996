# Sourced by the Windows scripts: the cross-build, and a scratch Wine prefix to run it in.
# shellcheck shell=sh
# Needs root set to the top of the repository.
. "$root/scripts/packages.sh"

# Builds the tree for 32-bit Windows into the folder given, with the CMake options that
# follow, after Qt for mingw (built once, then taken from its cache).
build_for_windows() {
    build_dir=$1
    shift
    install_missing $BUILD_PACKAGES $TEST_PACKAGES $WINDOWS_PACKAGES
    qt=$("$root/scripts/windows-qt.sh")
    cmake -S "$root" -B "$build_dir" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_PREFIX_PATH="$qt" "$@"
    cmake --build "$build_dir" -j "$(nproc)"
}

# Wine's loader for 32-bit programs; in a 64-bit prefix it runs them through WoW64.
wine=/usr/lib/wine/wine
wineserver=/usr/lib/wine/wineserver
# No menu entries of the scratch prefixes in the desktop of whoever runs this.
export WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d

stop_wine() {
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
}

# A scratch prefix for this run, of the architecture given (win32 or win64) and set to the
# Windows version given (win7, win10), ended with all its processes on exit. The server
# stays up, and the prefix is made up front with the services' output going nowhere:
# otherwise the first program's start makes the prefix, and Wine's services inherit that
# program's output, which keeps whoever reads it (ctest) waiting. Needs an X display.
start_wine() {
    export WINEARCH="$1"
    export WINEPREFIX="${TMPDIR:-/tmp}/korvane-wine-$1.$$"
    trap stop_wine EXIT
    trap 'exit 1' INT TERM
    mkdir -p "$WINEPREFIX"
    "$wineserver" -p
    "$wine" wineboot --init > /dev/null 2>&1 < /dev/null
    "$wine" winecfg -v "$2" > /dev/null 2>&1 < /dev/null
    echo "Wine prefix $WINEARCH: $("$wine" cmd /c ver 2>/dev/null | tr -d '\r' | grep .)"
}
