# Sourced: a scratch 64-bit Wine prefix for this run, ended with all its processes on exit.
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
