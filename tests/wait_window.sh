# Sourced by the scripts that start the program on a virtual X display and wait for its windows.
# They wait on the windows themselves; the deadline is only there so that a window that
# never comes ends the run, and is far beyond what a busy machine takes.
# shellcheck shell=sh

window_deadline=60 # seconds
# No program that a script starts outlives the test's own time (ctest's 120 s): the X server
# and the programs on it end by then; each query of the display ends in its own short time.
run_deadline=110 # seconds
tool_deadline=20 # seconds
xdotool() { timeout "$tool_deadline" xdotool "$@"; }
xprop() { timeout "$tool_deadline" xprop "$@"; }
xwininfo() { timeout "$tool_deadline" xwininfo "$@"; }
xdpyinfo() { timeout "$tool_deadline" xdpyinfo "$@"; }

# Prints the ids of the visible windows whose whole title is $1. Every window is looked at:
# xdotool's pattern matching does not take the Cyrillic titles.
windows_titled() {
    for id in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
        [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$1" ] && echo "$id"
    done
    return 0
}

# Runs the command given until it succeeds; fails once the deadline has passed.
wait_until() {
    until_time=$(($(date +%s) + window_deadline))
    until "$@"; do
        [ "$(date +%s)" -lt "$until_time" ] || return 1
        sleep 0.05
    done
}

# Waits for a visible window whose whole title is $1 and prints its id; fails once the
# deadline has passed.
window() {
    until_time=$(($(date +%s) + window_deadline))
    while :; do
        found=$(windows_titled "$1" | head -n 1)
        if [ -n "$found" ]; then
            echo "$found"
            return 0
        fi
        [ "$(date +%s)" -lt "$until_time" ] || return 1
        sleep 0.05
    done
}

# Waits until no visible window has the whole title $1; fails once the deadline has passed.
window_gone() {
    wait_until no_window_titled "$1"
}

no_window_titled() {
    [ -z "$(windows_titled "$1")" ]
}

# The titles of the visible windows, one a line, to say what was there instead.
open_windows() {
    for id in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
        echo "  open window: $(xdotool getwindowname "$id" 2>/dev/null)"
    done
}

# Starts a virtual X display for this script alone and exports DISPLAY. The server picks a
# free display number itself and tells it once it takes connections; xvfb-run -a guesses a
# number, which a run started at the same moment elsewhere on the machine can take first.
# Without -noreset the server starts afresh each time its last client leaves, and drops a
# client that connects meanwhile ("could not connect to display"): the scripts' own short
# xdotool and xprop calls are such last clients while the program or openbox starts.
start_display() {
    display_file=$(mktemp)
    timeout "$run_deadline" Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp \
        3> "$display_file" 2> /dev/null &
    display_server=$!
    wait_until display_told "$display_file"
    display_number=$(cat "$display_file")
    rm -f "$display_file"
    [ -n "$display_number" ] || return 1
    DISPLAY=:$display_number
    export DISPLAY
}

# The server has told its number, or has ended without.
display_told() {
    [ -s "$1" ] || ! kill -0 "$display_server" 2> /dev/null
}

stop_display() {
    [ -n "${display_server:-}" ] || return 0
    kill "$display_server" 2> /dev/null || true
    wait "$display_server" 2> /dev/null || true
}
