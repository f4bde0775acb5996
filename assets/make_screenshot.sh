#!/bin/bash
# Makes the README's picture of the main window, assets/screenshot.png: the program on a
# virtual X display without a window manager, three ports and the event log read from a file,
# the window's client area grabbed. Run it here after a change that shows in the window:
#   assets/make_screenshot.sh [PROGRAM]     (default: build/app/KorvaneConfig)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$root/build/app/KorvaneConfig}")
. "$root/scripts/packages.sh"
install_missing xvfb xauth xdotool x11-utils x11-apps python3
# shellcheck source=tests/wait_window.sh
. "$root/tests/wait_window.sh"

scratch=$(mktemp -d)
folder=$(mktemp -d "${TMPDIR:-/tmp}/Korvane.XXXXXX")
pid=""
cleanup() {
    [ -z "$pid" ] || { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
    stop_display
    rm -rf "$scratch" "$folder"
}
trap cleanup EXIT

# The event log on in D:\Korvane\ and three ports, the last one's line longer than the list:
# COM1 9600 8-None-1 200 ms address 0; COM3 38400 8-Even-1 RTS 1000 ms address 16; COM5
# 115200 7-Odd-2 RTS and DTR 500 ms address 255.
printf '\001\013\000D:\\Korvane\\\003%b%b%b' \
    '\000\005\010\000\000\000\310\000\000' \
    '\002\007\010\002\000\001\350\003\020' \
    '\004\011\007\001\002\003\364\001\377' > "$folder/Korvane_Q35.cfg"

start_display || { echo "no virtual X display" >&2; exit 1; }
version=$(sed -n 's/^project(KorvaneConfig VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
title="Конфигуратор Korvane_Q35 для TraceMode 5 (v.$version)"
QT_QPA_PLATFORM=xcb timeout 60 "$program" "$folder" &
pid=$!
main=$(window "$title") || { echo "the main window did not show" >&2; exit 1; }

# Read, at the middle of its button, then Enter on the message that confirms it.
read -r x y <<< "$(xwininfo -id "$main" |
    awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4} END {print x, y}')"
xdotool mousemove $((x + 236)) $((y + 364)) sleep 0.1 click 1
box=$(window "Information") || { echo "no message after Read" >&2; exit 1; }
xdotool windowfocus --sync "$box" key Return
window_gone "Information" || { echo "the message stayed" >&2; exit 1; }
xdotool mousemove 0 0
sleep 0.5 # the window painted anew where the message was

xwd -silent -id "$main" > "$scratch/main.xwd"
python3 - "$root/tests" "$scratch/main.xwd" "$root/assets/screenshot.png" <<'PYTHON'
import sys
sys.path.insert(0, sys.argv[1])
from compare_shots import read_xwd, write_png
width, height, rows = read_xwd(sys.argv[2])
write_png(sys.argv[3], rows)
print(f'{sys.argv[3]}: {width} x {height}')
PYTHON
