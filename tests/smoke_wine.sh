#!/bin/sh
# Starts the Windows program under Wine, with Qt's real windows platform, and waits for its
# main window to appear with its title. Runs in the Wine prefix and on the X display of the
# caller (scripts/windows-test.sh), where Wine's desktop already is.
set -eu
program=$1
# shellcheck source=tests/wait_window.sh
. "$(cd "$(dirname "$0")" && pwd)/wait_window.sh"
title="Конфигуратор Korvane_Q35 для TraceMode 5 (v.${KORVANE_VERSION:?})"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

[ -n "${DISPLAY:-}" ] || { echo "no X display" >&2; exit 1; }
WINEQT_QPA_PLATFORM=windows timeout "$run_deadline" /usr/lib/wine/wine "$program" > wine.log 2>&1 &
status=0
window "$title" > /dev/null || { status=1; open_windows > windows.log; }
# The program cannot be told to quit from here: end it as Windows would.
timeout "$tool_deadline" /usr/lib/wine/wine taskkill /f /im "$(basename "$program")" > /dev/null 2>&1 || true
wait 2>/dev/null || true
if [ "$status" -ne 0 ]; then
    echo "main window not seen" >&2
    cat windows.log wine.log >&2
    exit 1
fi
echo "main window up under Wine: $title"

# The text commands through the console twin, as a station's script runs them: the text made
# into the file from standard input, printed back as the same UTF-8.
twin="$(dirname "$program")/KorvaneConfig.com"
printf 'event-log on\r\nlog-folder D:\\Журнал\r\nport COM3 19200 7 Odd 1 DTR 1000 A\r\n' > station.txt
mkdir station
WINEQT_QPA_PLATFORM=windows timeout "$run_deadline" /usr/lib/wine/wine "$twin" \
    --from-text - station < station.txt > made.log 2>&1 || { cat made.log >&2; exit 1; }
WINEQT_QPA_PLATFORM=windows timeout "$run_deadline" /usr/lib/wine/wine "$twin" \
    --print station > printed.txt 2> printed.log || { cat printed.log >&2; exit 1; }
grep -qx 'log-folder D:\\Журнал' printed.txt || { echo "printed: $(cat printed.txt)" >&2; exit 1; }
grep -qx 'port COM3  19200   7     Odd     1     DTR      1000      A' printed.txt ||
    { echo "printed: $(cat printed.txt)" >&2; exit 1; }
echo "text made and printed back under Wine through the console twin"
