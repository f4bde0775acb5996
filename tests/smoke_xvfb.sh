#!/bin/sh
# Starts the program on a virtual X display with the real xcb platform and waits for its
# main window to appear with its title, having said nothing on standard error: as in a root
# session, no runtime folder is named.
set -eu
program=$(realpath "$1")
# shellcheck source=tests/wait_window.sh
. "$(cd "$(dirname "$0")" && pwd)/wait_window.sh"
title="Конфигуратор Korvane_Q35 для TraceMode 5 (v.${KORVANE_VERSION:?})"
scratch=$(mktemp -d)
pid=""
cleanup() {
    [ -z "$pid" ] || { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
    stop_display
    rm -rf "$scratch"
}
trap cleanup EXIT
cd "$scratch"

start_display || { echo "no virtual X display" >&2; exit 1; }
env -u XDG_RUNTIME_DIR QT_QPA_PLATFORM=xcb timeout "$run_deadline" "$program" \
    2> "$scratch/stderr" &
pid=$!
if ! window "$title" > /dev/null; then
    echo "main window not seen" >&2
    cat "$scratch/stderr" >&2
    open_windows >&2
    exit 1
fi
echo "main window up: $title"
# Everything the start says is written before its window is mapped.
if [ -s "$scratch/stderr" ]; then
    echo "the start said on standard error:" >&2
    cat "$scratch/stderr" >&2
    exit 1
fi
