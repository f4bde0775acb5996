#!/bin/sh
# Reads the real program's windows through AT-SPI, as a screen reader does, on a virtual X
# display under a window manager and a session bus of this test's own. Skips (77) only when
# that bus or the accessibility bus cannot be started.
set -eu
program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/wait_window.sh
. "$here/wait_window.sh"
title="Конфигуратор Korvane_Q35 для TraceMode 5 (v.${KORVANE_VERSION:?})"

scratch=$(mktemp -d)
wm=""
cleanup() {
    [ -z "$wm" ] || { kill "$wm" 2>/dev/null || true; wait "$wm" 2>/dev/null || true; }
    stop_display
    rm -rf "$scratch"
}
trap cleanup EXIT
# A folder deep enough that the status bar has to cut its path.
folder=$scratch
for i in 0 1 2 3 4 5 6; do folder=$folder/folder-$i-of-the-driver; done
mkdir -p "$folder"
cd "$folder"

if ! timeout 30 dbus-run-session -- true 2>/dev/null; then
    echo "SKIP: no session bus can be started here"
    exit 77
fi
start_display || { echo "no virtual X display" >&2; exit 1; }
timeout 150 openbox > "$scratch/openbox.log" 2>&1 &
wm=$!
# The bus, its accessibility bus and registry live and end with the reader.
timeout 120 dbus-run-session -- /usr/bin/python3 "$here/atspi_read.py" "$program" "$title"
