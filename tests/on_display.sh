#!/bin/sh
# Runs a command on a virtual X display of its own and exits with the command's status.
# on_display.sh COMMAND [ARGUMENT...]
set -eu
# shellcheck source=tests/wait_window.sh
. "$(cd "$(dirname "$0")" && pwd)/wait_window.sh"
trap stop_display EXIT
start_display || { echo "no virtual X display" >&2; exit 1; }
status=0
timeout "$run_deadline" "$@" || status=$?
exit "$status"
