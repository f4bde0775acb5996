#!/bin/sh
# Starts the Windows program under Wine, with Qt's real windows platform, and waits for its
# main window to appear with its title. Runs in the Wine prefix and on the X display of the
# caller (scripts/windows-test.sh), where Wine's desktop already is.
set -eu
program=$1
title='Конфигуратор Korvane_Q35 для TraceMode 5 (v.1.0.4)'
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

[ -n "${DISPLAY:-}" ] || { echo "no X display" >&2; exit 1; }
WINEQT_QPA_PLATFORM=windows /usr/lib/wine/wine "$program" > wine.log 2>&1 &
found=""
for _ in $(seq 150); do
    found=$(xdotool search --onlyvisible --name "Korvane_Q35" getwindowname 2>/dev/null || true)
    [ -n "$found" ] && break
    sleep 0.2
done
# The program cannot be told to quit from here: end it as Windows would.
/usr/lib/wine/wine taskkill /f /im "$(basename "$program")" > /dev/null 2>&1 || true
wait 2>/dev/null || true
if [ "$found" != "$title" ]; then
    echo "main window not seen; found: [$found]" >&2
    cat wine.log >&2
    exit 1
fi
echo "main window up under Wine: $found"
