#!/bin/sh
# Runs a test program once more as a user without privileges when the suite runs as root:
# root passes every permission check, so the rows about refusals only run this way there.
# The user has a number of its own, not 65534: that is the overflow id, which the kernel
# shows for an owner that a user namespace does not map, and the file layer treats such a
# file as one it cannot give a new file's owner to. As any other user, the test's own run
# is already the unprivileged one.
set -eu
if [ "$(id -u)" -ne 0 ]; then
    echo "not root: the test's own run is the unprivileged one"
    exit 77
fi
user=4242
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
chown "$user:$user" "$home"
cd /
status=0
env -u XDG_RUNTIME_DIR HOME="$home" TMPDIR=/tmp \
    timeout 110 setpriv --reuid=$user --regid=$user --clear-groups "$@" || status=$?
exit $status
