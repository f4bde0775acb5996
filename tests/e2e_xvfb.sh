#!/bin/bash
# Drives the real program on a virtual X display, under a window manager (openbox, or xfwm4
# as Xfce runs it), as a person would: mouse clicks on the controls where the windows show
# them, Enter on the message boxes, a drag of the port dialog by its title bar; checks where
# the windows land, that each message box has room for its whole caption, belongs to the main
# window and stays where it is when the main window is minimised and restored, that the main
# window keeps its size when asked to fill the screen, and the file.
# e2e_xvfb.sh PROGRAM TEXT_WIDTH [openbox|xfwm4|metacity]
set -euo pipefail
program=$(realpath "$1")
text_width=$(realpath "$2")
wm_name=${3:-openbox}
script=$(realpath "$0")
# Known files: the fuzz targets' seeds, which are also files the program wrote.
fixture_dir=$(dirname "$script")/fuzz/corpus

# shellcheck source=tests/wait_window.sh
. "$(dirname "$script")/wait_window.sh"

scratch=$(mktemp -d)
pid=""
wm=""
cleanup() {
    for process in $pid $wm; do
        kill "$process" 2>/dev/null || true
        wait "$process" 2>/dev/null || true
    done
    stop_display
    rm -rf "$scratch"
}
trap cleanup EXIT
cd "$scratch"

fail() {
    echo "FAIL: $*" >&2
    open_windows >&2
    exit 1
}

start_display || fail "no virtual X display"

# The window manager has taken the display, or has ended without.
wm_told() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
        ! kill -0 "$wm" 2>/dev/null
}

case $wm_name in
openbox) timeout "$run_deadline" openbox > wm.log 2>&1 & ;;
# Its settings come from its own service on a session bus, which the run brings along.
xfwm4) timeout "$run_deadline" dbus-run-session -- xfwm4 --compositor=off --sm-client-disable > wm.log 2>&1 & ;;
# GNOME's window manager of old, whose frame and hidden windows mutter's X11 side shares.
metacity) timeout "$run_deadline" dbus-run-session -- metacity --no-composite > wm.log 2>&1 & ;;
*) fail "no window manager '$wm_name'" ;;
esac
wm=$!
if ! wait_until wm_told || ! kill -0 "$wm" 2>/dev/null; then
    fail "$wm_name did not start: $(cat wm.log)"
fi

gone() {
    window_gone "$1" || fail "window '$1' did not close"
}

# Waits for the window whose whole title is $1 to be up in its window manager's frame, and
# prints its id. A window is visible a moment before openbox has told its frame's size.
framed_window() {
    local id
    id=$(window "$1") || return 1
    wait_until framed "$id" || return 1
    echo "$id"
}

framed() {
    xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '= '
}

# "x y width height" of the client area of window id on the screen. (xdotool's own
# geometry counts a window manager's frame twice.)
client() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
        /Width:/ {w = $2} /Height:/ {h = $2} END {print x, y, w, h}'
}

# The same for the frame the window manager drew around it.
frame() {
    local x y w h l r t b
    read -r x y w h <<< "$(client "$1")"
    read -r l r t b <<< "$(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')"
    echo $((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))
}

# Twice the offset "dx dy" of the centre of window id's frame from that of the area
# "x y width height".
off_centre() {
    local x y w h ax ay aw ah
    read -r x y w h <<< "$(frame "$1")"
    read -r ax ay aw ah <<< "$2"
    echo $((2 * x + w - 2 * ax - aw)) $((2 * y + h - 2 * ay - ah))
}

centred() {
    local dx dy
    read -r dx dy <<< "$(off_centre "$1" "$2")"
    [ ${dx#-} -le 2 ] && [ ${dy#-} -le 2 ]
}

# Fails unless the frame of window id is centred on the area "x y width height", to a pixel,
# or comes there soon: a window may be moved once its frame is known.
centred_on() {
    local dx dy
    if ! wait_until centred "$1" "$2"; then
        read -r dx dy <<< "$(off_centre "$1" "$2")"
        fail "$3 is off centre by ($((dx / 2)), $((dy / 2))): frame $(frame "$1") on $2"
    fi
    echo "ok: $3 centred: frame $(frame "$1")"
}

iconic() {
    xprop -id "$1" WM_STATE 2>/dev/null | grep -q 'state: Iconic'
}

not_iconic() { ! iconic "$1"; }

# Window id is shown, and its client area is at "x y width height".
shown_at() {
    xwininfo -id "$1" | grep -q 'Map State: IsViewable' && [ "$(client "$1")" = "$2" ]
}

# The window that window id is a transient of, in decimal as xdotool names windows.
transient_for() {
    local id
    id=$(xprop -id "$1" WM_TRANSIENT_FOR | sed -n 's/.*window id # //p')
    [ -n "$id" ] && printf '%d\n' "$id"
}

# The font the window manager draws titles in, as "points weight family", from the
# configuration it reads, else its built-in one; the buttons it draws on the title's right
# for the actions a window allows; whether it centres the title over the whole bar; and the
# display's density, at which it sizes that font.
title_measured=true
if [ "$wm_name" = metacity ]; then
    # Its title font is the desktop's setting, read through a service this run has none of.
    title_measured=false
elif [ "$wm_name" = openbox ]; then
    openbox_rc=${XDG_CONFIG_HOME:-$HOME/.config}/openbox/rc.xml
    [ -f "$openbox_rc" ] || openbox_rc=/etc/xdg/openbox/rc.xml
    title_font=$(awk '/<font place="ActiveWindow">/ {on = 1}
        on && /<name>/ {gsub(/.*<name>|<\/name>.*/, ""); name = $0}
        on && /<size>/ {gsub(/.*<size>|<\/size>.*/, ""); size = $0}
        on && /<weight>/ {gsub(/.*<weight>|<\/weight>.*/, ""); weight = $0}
        on && /<\/font>/ {print size, weight, name; exit}' "$openbox_rc" 2>/dev/null || true)
    read -r font_points font_weight font_family <<< "${title_font:-8 bold sans}"
    title_buttons="MINIMIZE MAXIMIZE_HORZ CLOSE"
    title_centred=false
else
    # "Sans Bold 9" and "O|SHMC": the menu on the left; shade, hide, maximise and close.
    title_font=$(sed -n 's/^title_font=//p' /usr/share/xfwm4/defaults)
    font_points=${title_font##* }
    font_family=${title_font% *}
    font_weight=normal
    case $font_family in *" Bold") font_family=${font_family% Bold}; font_weight=bold ;; esac
    title_buttons="SHADE MINIMIZE MAXIMIZE_HORZ CLOSE"
    title_centred=true
fi
dpi=$(xdpyinfo | awk '/resolution:/ {sub("x.*", "", $2); print $2}')

# Fails unless the title bar of window id has room for its whole caption $2: the frame is
# at least as wide as the caption in the title font, with the window icon, each button that
# the window manager may draw for the window's allowed actions, and the gaps between them,
# each of these pieces taken as wide as the title bar is high (the gaps together as one). A
# title centred over the whole bar has the room of its wider side on both.
whole_caption() {
    local w l r t b actions action buttons=0 pieces text need
    if ! $title_measured; then
        echo "not measured: the caption '$2' in $wm_name's title font"
        return 0
    fi
    read -r _ _ w _ <<< "$(client "$1")"
    read -r l r t b <<< "$(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')"
    actions=$(xprop -id "$1" _NET_WM_ALLOWED_ACTIONS)
    for action in $title_buttons; do
        case $actions in *_NET_WM_ACTION_$action*) buttons=$((buttons + 1)) ;; esac
    done
    pieces=$((2 + buttons))
    if $title_centred; then
        pieces=$((1 + 2 * (buttons > 1 ? buttons : 1)))
    fi
    text=$(timeout "$tool_deadline" "$text_width" "$font_family" "$font_points" "$dpi" "$font_weight" "$2")
    need=$((text + pieces * (t - b)))
    [ $((w + l + r)) -ge $need ] ||
        fail "the caption '$2' is cut: a $((w + l + r)) px frame for $text px of text" \
            "and $pieces title-bar pieces of $((t - b)) px"
    echo "ok: '$2' shows whole: a $((w + l + r)) px frame, $need px needed"
}

# Clicks at client position x y of window id.
click() {
    local x y w h
    read -r x y w h <<< "$(client "$1")"
    xdotool mousemove $((x + $2)) $((y + $3)) sleep 0.1 click 1
}

# The message box with this caption appears and Enter closes it.
answer() {
    local id
    id=$(framed_window "$1") || fail "no '$1' message"
    whole_caption "$id" "$1"
    xdotool windowfocus --sync "$id"
    xdotool key Return
    gone "$1"
    echo "ok: '$1' message closed with Enter"
}

same_bytes() {
    cmp -s "$1" "$2" || fail "$3: $(od -An -tx1 "$1" | head -c 120)"
    echo "ok: $3"
}

title="Конфигуратор Korvane_Q35 для TraceMode 5 (v.${KORVANE_VERSION:?})"
# A modal window asked to minimise on its own: either the window manager refuses, or the main
# window goes with it; restored, both come back, the modal one where it was.
not_minimised_alone() {
    if [ "$wm_name" = metacity ]; then
        # It minimises a modal window alone when a pager asks: not checked here.
        echo "not checked: whether $wm_name minimises $3 alone"
        return 0
    fi
    xdotool windowminimize "$1"
    sleep 0.5
    ! iconic "$1" || iconic "$main" || fail "$3 was minimised on its own"
    wmctrl -i -a "$main"
    wait_until not_iconic "$main" && wait_until shown_at "$1" "$2" ||
        fail "the windows did not come back"
    echo "ok: $3 is not minimised on its own"
}

# Started from elsewhere and pointed at the driver's folder, where every file is then looked
# for.
mkdir driver
QT_QPA_PLATFORM=xcb timeout "$run_deadline" "$program" "$PWD/driver" &
pid=$!
cd driver
main=$(framed_window "$title") || fail "main window not seen"
screen="0 0 $(xdpyinfo | awk '/dimensions:/ {sub("x", " ", $2); print $2}')"
centred_on "$main" "$screen" "the main window, on the screen,"

# Asked to fill the screen, as wmctrl or a window menu asks, the fixed window stays as it is.
placed=$(client "$main")
wmctrl -i -r "$main" -b add,fullscreen
sleep 0.5 # the time the window manager takes, for the check below not to pass before it
unstretched() {
    shown_at "$main" "$placed" && ! xprop -id "$main" _NET_WM_STATE | grep -q FULLSCREEN
}
wait_until unstretched ||
    fail "asked to fill the screen, the main window went to $(client "$main") from $placed"
echo "ok: the main window kept its size and place when asked to fill the screen"

# Centres of the listed controls; those on the tab page lie 2 and 25 pixels further in, where
# the page control draws its page.
page_x=$((8 + 2)); page_y=$((88 + 25))
add_x=$((page_x + 8 + 41)); add_y=$((page_y + 108 + 12))
save_x=$((8 + 228)); save_y=$((384 + 13))
read_x=$((8 + 228)); read_y=$((352 + 12))
clear_x=$((8 + 228)); clear_y=$((319 + 13))

click "$main" $save_x $save_y # nothing to save yet
box=$(framed_window "Error") || fail "no 'Error' message"
centred_on "$box" "$screen" "the first message box, on the screen,"
# Tied to the main window: minimised and restored with it, where it was; and never minimised
# alone, which would leave the main window blocked with nothing to answer.
[ "$(transient_for "$box")" = "$main" ] ||
    fail "the message box is a transient of '$(transient_for "$box")', not of the main window"
echo "ok: the message box belongs to the main window"
placed=$(client "$box")
xdotool windowminimize "$main"
wait_until iconic "$box" || fail "the message box stayed on screen as the main window was minimised"
wmctrl -i -a "$main"
wait_until shown_at "$box" "$placed" || fail "restored, the message box is at $(client "$box")"
sleep 0.5 # where a box put itself again once shown would show by now
shown_at "$box" "$placed" || fail "restored, the message box moved to $(client "$box") from $placed"
echo "ok: the message box came back with the main window where it was"
not_minimised_alone "$box" "$placed" "the message box"
answer "Error"
[ ! -e Korvane_Q35.cfg ] || fail "a refused Save wrote a file"
click "$main" $read_x $read_y # no file to read
answer "Korvane_Q35 Configurator"

click "$main" $add_x $add_y
dialog=$(framed_window "Добавить COM-порт") || fail "no port dialog"
centred_on "$dialog" "$(frame "$main")" "the port dialog, on the main window,"
# Modal as the message boxes are: tied to the main window, never minimised on its own.
[ "$(transient_for "$dialog")" = "$main" ] ||
    fail "the port dialog is a transient of '$(transient_for "$dialog")', not of the main window"
not_minimised_alone "$dialog" "$(client "$dialog")" "the port dialog"
echo "ok: the port dialog belongs to the main window"
# Dragged by its title bar, it opens there the next time.
read -r x y _ _ <<< "$(client "$dialog")"
xdotool mousemove $((x + 60)) $((y - 8)) mousedown 1 sleep 0.1 mousemove $((x + 110)) $((y + 20)) \
    sleep 0.1 mousemove $((x + 160)) $((y + 52)) sleep 0.1 mouseup 1
# Moved by the pointer's way, once openbox has taken all of it.
dragged="$((x + 100)) $((y + 60)) 235 229"
at() { [ "$(client "$1")" = "$2" ]; }
# The X windows inside window id, but for the one Qt keeps there to tell the time of the last
# input.
native_children() {
    xwininfo -children -id "$1" | awk '/^ *0x/ && !/"Qt NET_WM User Time Window"/ {n++} END {print n + 0}'
}
wait_until at "$dialog" "$dragged" ||
    fail "the drag left the dialog at $(client "$dialog"), not at $dragged"
click "$dialog" $((13 + 37)) $((200 + 12)) # OK
gone "Добавить COM-порт"
# The main window's controls are drawn into the main window, none in a window of its own,
# also once the dialog has opened over them.
[ "$(native_children "$main")" = 0 ] ||
    fail "the main window holds $(native_children "$main") windows of its controls' own"
echo "ok: the main window's controls have no windows of their own"
click "$main" $save_x $save_y
answer "Information"
same_bytes Korvane_Q35.cfg "$fixture_dir/default-port" "Add, OK, Save wrote the default file"

click "$main" $add_x $add_y
dialog=$(framed_window "Добавить COM-порт") || fail "no port dialog the second time"
[ "$(client "$dialog")" = "$dragged" ] ||
    fail "the dialog reopened at $(client "$dialog"), not where it was left: $dragged"
echo "ok: the dialog reopened where the drag left it"
click "$dialog" $((149 + 37)) $((200 + 12)) # Cancel
gone "Добавить COM-порт"

click "$main" $clear_x $clear_y
answer "Information"
cp "$fixture_dir/two-ports-log-on" Korvane_Q35.cfg
click "$main" $read_x $read_y
answer "Information"
rm Korvane_Q35.cfg
click "$main" $save_x $save_y
answer "Information"
same_bytes Korvane_Q35.cfg "$fixture_dir/two-ports-log-on" "Read, then Save gave the same bytes"

if [ "$wm_name" = metacity ]; then
    # It hands the hidden dialog back where its frame was, and the program puts it back in the
    # layout's pixels, which at 1.5 may be a pixel away from where it was dragged.
    echo "end-to-end run passed, but for the factor of 1.5"
    exit 0
fi
# At Qt's factor of 1.5 the layout's pixels miss every third pixel of the screen: a dialog
# dragged onto one of those reopens there all the same.
kill "$pid"
wait "$pid" 2>/dev/null || true
QT_SCALE_FACTOR=1.5 QT_QPA_PLATFORM=xcb timeout 100 "$program" "$PWD" &
pid=$!
main=$(framed_window "$title") || fail "main window not seen at 1.5 times"
click "$main" $((add_x * 3 / 2)) $((add_y * 3 / 2))
dialog=$(framed_window "Добавить COM-порт") || fail "no port dialog at 1.5 times"
read -r x y w h <<< "$(client "$dialog")"
# One more than a multiple of 3 across and down, about 100 and 60 pixels away.
to_x=$((x + 100 + (4 - (x + 100) % 3) % 3)); to_y=$((y + 60 + (4 - (y + 60) % 3) % 3))
xdotool mousemove $((x + 60)) $((y - 8)) mousedown 1 sleep 0.1 \
    mousemove $((x + 60 + (to_x - x) / 2)) $((y - 8 + (to_y - y) / 2)) sleep 0.1 \
    mousemove $((to_x + 60)) $((to_y - 8)) sleep 0.1 mouseup 1
dragged="$to_x $to_y $w $h"
wait_until at "$dialog" "$dragged" ||
    fail "the drag left the dialog at $(client "$dialog"), not at $dragged, at 1.5 times"
xdotool windowfocus --sync "$dialog" key Escape
gone "Добавить COM-порт"
click "$main" $((add_x * 3 / 2)) $((add_y * 3 / 2))
dialog=$(framed_window "Добавить COM-порт") || fail "no port dialog the second time at 1.5 times"
[ "$(client "$dialog")" = "$dragged" ] ||
    fail "at 1.5 times the dialog reopened at $(client "$dialog"), not where it was left: $dragged"
echo "ok: at 1.5 times the dialog reopened where the drag left it: $dragged"
xdotool windowfocus --sync "$dialog" key Escape
gone "Добавить COM-порт"
echo "end-to-end run passed"
