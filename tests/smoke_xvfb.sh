#!/bin/sh
# Starts the program on a virtual X display with the real xcb platform and waits for its
# main window to appear with its title.
set -eu
program=$1
title="Конфигуратор Korvane_Q35 для TraceMode 5 (v.${KORVANE_VERSION:?})"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
    QT_QPA_PLATFORM=xcb "$1" &
    pid=$!
    found=""
    for _ in $(seq 50); do
        found=$(xdotool search --onlyvisible --name "Korvane_Q35" getwindowname 2>/dev/null || true)
        [ -n "$found" ] && break
        sleep 0.2
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    if [ "$found" != "$2" ]; then
        echo "main window not seen; found: [$found]" >&2
        exit 1
    fi
    echo "main window up: $found"
' sh "$program" "$title"
