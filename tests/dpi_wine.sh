#!/bin/sh
# Starts the Windows program under Wine, with Qt's real windows platform, at 96, 144 and 192
# dpi, grabs its window and its port dialog from the X display and compares: at 144 and 192
# dpi each is the one at 96 dpi scaled by 1.5 and 2 (compare_shots.py). Wine takes the density from
# LogPixels when a program starts. On an X display and in a Wine prefix of its own: one
# large enough for the window at 192 dpi, and a density that no other test sees.
set -eu
program=$(realpath "$1")
script=$(realpath "$0")
here=$(dirname "$script")
root=$(dirname "$here")
shots="$PWD/dpi_wine" # left in the build folder for a look

if [ -z "${KORVANE_DPI_DISPLAY:-}" ]; then
    KORVANE_DPI_DISPLAY=1 exec xvfb-run -a -s "-noreset -screen 0 1600x1200x24" "$script" "$@"
fi

fail() { echo "FAIL: $*" >&2; exit 1; }

# shellcheck source=scripts/windows.sh
. "$root/scripts/windows.sh"
# The prefix is made without the test's DLL folders on the search path: in a 64-bit prefix
# Wine's own 64-bit programs would pick up the 32-bit DLLs there.
dll_path=${WINEPATH:-}
unset WINEPATH
start_wine "${WINEARCH:-win32}" win7
# From here on each Wine program ends within its time, whatever it waits for.
wine_loader=$wine
wine=timed_wine
timed_wine() { timeout 120 "$wine_loader" "$@"; }
export WINEPATH="$dll_path"
rm -rf "$shots"
mkdir -p "$shots"
# The same folder each time, so that the status bar says the same.
folder="$WINEPREFIX/drive_c/work"
mkdir -p "$folder"
cd "$folder"

# Its caption, "Добавить COM-порт", by its Latin part: xdotool's patterns miss the Cyrillic.
dialog_title='COM-'
for dpi in 96 144 192; do
    "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
        > /dev/null 2>&1
    WINEQT_QPA_PLATFORM=windows "$wine" "$program" > "$shots/wine-$dpi.log" 2>&1 &
    window=""
    for _ in $(seq 150); do
        window=$(timeout 20 xdotool search --onlyvisible --name "Korvane_Q35" 2>/dev/null | head -n 1) || true
        [ -n "$window" ] && break
        sleep 0.2
    done
    [ -n "$window" ] || { cat "$shots/wine-$dpi.log" >&2; fail "no window at $dpi dpi"; }
    sleep 2 # painted once, whatever the machine's speed
    # Without a window manager the X window is the client area alone.
    timeout 20 xwd -silent -id "$window" > "$shots/$dpi.xwd"
    # The port dialog, opened as a user would: a click in the middle of Add.
    x=$((59 * dpi / 96))
    y=$((230 * dpi / 96))
    timeout 20 xdotool mousemove --window "$window" "$x" "$y" click 1
    dialog=""
    for _ in $(seq 100); do
        dialog=$(timeout 20 xdotool search --onlyvisible --name "$dialog_title" 2>/dev/null | head -n 1) ||
            true
        [ -n "$dialog" ] && break
        sleep 0.1
    done
    [ -n "$dialog" ] || fail "no port dialog at $dpi dpi"
    sleep 1
    timeout 20 xwd -silent -id "$dialog" > "$shots/dialog-$dpi.xwd"
    "$wine" taskkill /f /im "$(basename "$program")" > /dev/null 2>&1 || true
    wait
done

# The animation runs on in each grab: its place is left out.
python3 "$here/compare_shots.py" "$shots/96.xwd" "$shots/144.xwd" 1.5 472x433 364,2,100,82
python3 "$here/compare_shots.py" "$shots/96.xwd" "$shots/192.xwd" 2 472x433 364,2,100,82
python3 "$here/compare_shots.py" "$shots/dialog-96.xwd" "$shots/dialog-144.xwd" 1.5 235x229
python3 "$here/compare_shots.py" "$shots/dialog-96.xwd" "$shots/dialog-192.xwd" 2 235x229
