#!/bin/sh
# The real program's command line, on the offscreen platform: --help and --version answer
# and exit 0, a missing name is refused with status 2 before any window, and a folder or a
# file makes the program work in that folder (its current folder, read from /proc).
set -eu
program=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen
cd "$scratch"
mkdir driver elsewhere
: > driver/Korvane_Q35.cfg

out=$("$program" --help) || fail "--help exited with $?"
echo "$out" | grep -q 'Usage: .*\[FOLDER | FILE\]' || fail "--help said: $out"
out=$("$program" --version) || fail "--version exited with $?"
[ "$out" = "KorvaneConfig 1.0.4" ] || fail "--version said: $out"
echo "ok: --help and --version"

status=0
err=$(timeout 10 "$program" nowhere 2>&1 >/dev/null) || status=$?
[ "$status" -eq 2 ] || fail "a missing name gave status $status"
[ "$err" = "KorvaneConfig: nowhere: no such folder or file" ] || fail "a missing name said: $err"
echo "ok: a missing name is refused with status 2: $err"

# Started from another folder, with an absolute folder and with a relative file.
for name in "$scratch/driver" ../driver/Korvane_Q35.cfg; do
    (cd elsewhere && exec "$program" "$name" 2>/dev/null) &
    pid=$!
    cwd=""
    for _ in $(seq 100); do
        cwd=$(readlink "/proc/$pid/cwd" || true)
        [ "$cwd" = "$scratch/driver" ] && break
        sleep 0.05
    done
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    [ "$cwd" = "$scratch/driver" ] || fail "started with $name, it works in [$cwd]"
    echo "ok: started with $name, it works in the driver's folder"
done
