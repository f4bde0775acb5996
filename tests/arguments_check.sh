#!/bin/sh
# The real program's command line, on the offscreen platform: --help and --version answer
# and exit 0 (1 when the answer cannot be written), a missing name is refused with status 2
# before any window, and a folder or a file makes the program work in that folder (its
# current folder, read from /proc).
set -eu
program=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen
cd "$scratch"
mkdir driver elsewhere
: > driver/Korvane_Q35.cfg

out=$(timeout 10 "$program" --help) || fail "--help exited with $?"
echo "$out" | grep -q 'Usage: .*\[FOLDER | FILE\]' || fail "--help said: $out"
out=$(timeout 10 "$program" --version) || fail "--version exited with $?"
[ "$out" = "KorvaneConfig ${KORVANE_VERSION:?}" ] || fail "--version said: $out"
out=$(timeout 10 "$program" -platform offscreen -style fusion -reverse --version) ||
    fail "--version after Qt's options exited with $?"
[ "$out" = "KorvaneConfig $KORVANE_VERSION" ] || fail "--version after Qt's options said: $out"
echo "ok: --help and --version, also after Qt's options"

# An answer that cannot be written is a failure, said on standard error.
for option in --help --version; do
    status=0
    err=$(LC_ALL=C "$program" "$option" 2>&1 >/dev/full) || status=$?
    [ "$status" -eq 1 ] || fail "$option into /dev/full gave status $status"
    [ "$err" = "KorvaneConfig: write error: No space left on device" ] ||
        fail "$option into /dev/full said: $err"
done
echo "ok: --help and --version into /dev/full end with status 1: $err"

status=0
err=$(timeout 10 "$program" nowhere 2>&1 >/dev/null) || status=$?
[ "$status" -eq 2 ] || fail "a missing name gave status $status"
[ "$err" = "KorvaneConfig: nowhere: no such folder or file" ] || fail "a missing name said: $err"
echo "ok: a missing name is refused with status 2: $err"

# Without a display: one line and status 1, not Qt's abort. (Not a display number that
# nothing serves: another run's virtual display may take any number.)
status=0
err=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb timeout 10 "$program" 2>&1) ||
    status=$?
[ "$status" -eq 1 ] || fail "without a display the start gave status $status"
[ "$err" = "KorvaneConfig: no display could be opened" ] ||
    fail "without a display the start said: $err"
echo "ok: without a display the start ends with status 1: $err"

# A folder that may not be entered, tried by a user who is not root (root enters any).
mkdir locked
chmod 0600 locked
chmod 0755 "$scratch"
as_user=""
[ "$(id -u)" -eq 0 ] && as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
status=0
# shellcheck disable=SC2086 # none, or the command and its options
err=$(timeout 10 $as_user "$program" locked 2>&1 >/dev/null) || status=$?
chmod 0700 locked
[ "$status" -eq 2 ] || fail "a folder that may not be entered gave status $status"
[ "$err" = "KorvaneConfig: locked: the folder cannot be entered" ] ||
    fail "a folder that may not be entered said: $err"
echo "ok: a folder that may not be entered is refused with status 2: $err"

# Started from another folder, with an absolute folder, with a relative file, and with Qt's
# options and a name whose bytes are not UTF-8 (a link to the folder).
ln -s driver "$(printf 'k\377')"
for name in "$scratch/driver" ../driver/Korvane_Q35.cfg "-platform offscreen ../$(printf 'k\377')"; do
    # shellcheck disable=SC2086 # the last one is three arguments
    (cd elsewhere && exec timeout 30 "$program" $name 2>/dev/null) &
    pid=$!
    cwd=""
    for _ in $(seq 100); do
        # The program is the child of timeout.
        child=$(cat "/proc/$pid/task/$pid/children" 2>/dev/null || true)
        cwd=$(readlink "/proc/${child% }/cwd" 2>/dev/null || true)
        [ "$cwd" = "$scratch/driver" ] && break
        sleep 0.05
    done
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    [ "$cwd" = "$scratch/driver" ] || fail "started with $name, it works in [$cwd]"
    echo "ok: started with $name, it works in the driver's folder"
done
