#!/bin/sh
# Starts the program on a virtual X display with the real xcb platform and waits for its
# main window to appear with its title.
set -eu
program=$1
here=$(cd "$(dirname "$0")" && pwd)
title='Конфигуратор Korvane_Q35 для TraceMode 5 (v.1.0.4)'
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
    . "$3"
    QT_QPA_PLATFORM=xcb "$1" &
    pid=$!
    status=0
    window "$2" > /dev/null || { status=1; open_windows >&2; }
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    if [ "$status" -ne 0 ]; then
        echo "main window not seen" >&2
        exit 1
    fi
    echo "main window up: $2"
' sh "$program" "$title" "$here/wait_window.sh"
