#!/bin/sh
# Runs the reader's fuzz target for the given number of seconds (60 unless told), starting
# from the committed seed files; new finds go to a scratch folder, crashes to the current one.
set -eu
fuzzer=$(realpath "$1")
seconds=${2:-60}
seeds=$(cd "$(dirname "$0")" && pwd)/corpus
found=$(mktemp -d)
trap 'rm -rf "$found"' EXIT
LSAN_OPTIONS="suppressions=$(dirname "$seeds")/lsan.supp:print_suppressions=0" \
    "$fuzzer" -max_total_time="$seconds" -timeout=10 -verbosity=0 -print_final_stats=1 "$found" "$seeds"
