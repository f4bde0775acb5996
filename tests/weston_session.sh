#!/bin/sh
# The program under weston, a Wayland compositor, with no screen: on Qt's Wayland platform, or
# with "xwayland" on Qt's X platform against the X server that the compositor runs for X
# clients. The program itself is started and seen to show its main window; then its windows
# are walked through (tst_compositor). Either fails as well on anything printed on standard
# error, where Qt writes what it could not do on the platform.
# weston_session.sh wayland|xwayland PROGRAM TEST_PROGRAM
set -eu
mode=$1
program=$(realpath "$2")
tester=$(realpath "$3")
case $mode in
wayland) platform=wayland ;;
xwayland) platform=xcb ;;
*) echo "usage: $0 wayland|xwayland PROGRAM TEST_PROGRAM" >&2; exit 2 ;;
esac
# shellcheck source=tests/wait_window.sh
. "$(cd "$(dirname "$0")" && pwd)/wait_window.sh"

scratch=$(mktemp -d)
compositor=""
pid=""
cleanup() {
    for process in $pid $compositor; do
        kill "$process" 2>/dev/null || true
        wait "$process" 2>/dev/null || true
    done
    rm -rf "$scratch"
}
trap cleanup EXIT

# The compositor's socket in a runtime folder of this run's own, which clients must find
# private to their user. Once it has set up its output, shell and X server, the compositor
# starts the one program it is told to: that one writes down the X display the compositor
# passes on, and so tells that the compositor is ready.
runtime=$scratch/runtime
mkdir -m 0700 "$runtime"
cat > "$scratch/ready.sh" <<EOF
#!/bin/sh
printf '%s\n' "\${DISPLAY:-}" > "$scratch/display.new" && mv "$scratch/display.new" "$scratch/display"
EOF
chmod +x "$scratch/ready.sh"
# No panel, no on-screen keyboard and no blanking: nothing but the program's windows on the
# compositor.
cat > "$scratch/weston.ini" <<EOF
[core]
idle-time=0
xwayland=$([ "$mode" = xwayland ] && echo true || echo false)
[shell]
panel-position=none
[input-method]
path=
[autolaunch]
path=$scratch/ready.sh
EOF
# --debug: the compositor tells its windows' titles (weston-debug scene-graph).
XDG_RUNTIME_DIR=$runtime timeout "$run_deadline" weston --debug --backend=headless-backend.so \
    --socket=korvane --config="$scratch/weston.ini" --log="$scratch/weston.log" \
    > /dev/null 2>&1 &
compositor=$!

compositor_ready() {
    { [ -f "$scratch/display" ] && [ -S "$runtime/korvane" ]; } || ! kill -0 "$compositor" 2>/dev/null
}
if ! wait_until compositor_ready || ! [ -f "$scratch/display" ]; then
    echo "the compositor did not start" >&2
    cat "$scratch/weston.log" >&2 2>/dev/null || true
    exit 1
fi

display=$(cat "$scratch/display")
if [ "$mode" = xwayland ]; then
    [ -n "$display" ] || { echo "the compositor runs no X server" >&2; exit 1; }
    set -- env -u WAYLAND_DISPLAY DISPLAY="$display"
else
    set -- env -u DISPLAY WAYLAND_DISPLAY=korvane
fi
env="XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=$platform"
failed=false
# Prints what the run printed on standard error, if anything, and marks the run failed.
check_quiet() {
    [ -s "$1" ] || return 0
    echo "FAIL: $2 printed on standard error:" >&2
    cat "$1" >&2
    failed=true
}

# The main window, by its title, among the compositor's windows.
title="Конфигуратор Korvane_Q35 для TraceMode 5 (v.${KORVANE_VERSION:?})"
main_window_shown() {
    XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=korvane timeout "$tool_deadline" \
        weston-debug scene-graph 2> /dev/null | grep -qF "top-level window '$title'"
}
mkdir "$scratch/work"
# shellcheck disable=SC2086 # one word per variable
(cd "$scratch/work" && exec "$@" $env timeout "$run_deadline" "$program" 2> "$scratch/program.err") &
pid=$!
if ! wait_until main_window_shown; then
    echo "FAIL: the main window did not come up" >&2
    failed=true
else
    echo "main window up: $title"
fi
kill "$pid" 2> /dev/null || true
wait "$pid" 2> /dev/null || true
pid=""
check_quiet "$scratch/program.err" "the program"

status=0
# shellcheck disable=SC2086
"$@" $env KORVANE_EXPECT_PLATFORM=$platform \
    timeout "$run_deadline" "$tester" 2> "$scratch/tester.err" || status=$?
check_quiet "$scratch/tester.err" "the walk-through"
if $failed && [ "$status" -eq 0 ]; then
    status=1
fi
exit "$status"
