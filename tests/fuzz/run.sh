#!/bin/sh
# Runs a fuzz target for the given number of seconds, starting from the committed seed
# files, with libFuzzer's options given if any, and prints its inputs a second. New inputs
# are kept in corpus-TARGET/ of the current folder, crashes go to the current folder itself.
#   tests/fuzz/run.sh FUZZER SECONDS [OPTION...]
set -eu
fuzzer=$(realpath "$1")
seconds=$2
shift 2
seeds=$(cd "$(dirname "$0")" && pwd)/corpus
found=$PWD/corpus-$(basename "$fuzzer")
mkdir -p "$found"
log=$(mktemp)
# The window's target writes each input to a file of a scratch folder: on a disk file system
# the kernel's share of that is half the run, in memory it is a fraction.
scratch=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -f "$log"; rm -rf "$scratch"' EXIT
status=0
# Nothing outlives one input, so a short quarantine still finds its use after free; fresh
# quarantined pages and filling every allocation cost the decoder's target a third.
ASAN_OPTIONS="quarantine_size_mb=16:max_malloc_fill_size=0" \
    LSAN_OPTIONS="suppressions=$(dirname "$seeds")/lsan.supp:print_suppressions=0" \
    TMPDIR="$scratch" "$fuzzer" -max_total_time="$seconds" -timeout=10 -verbosity=0 \
    -print_final_stats=1 "$@" "$found" "$seeds" > "$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
    cat "$log" >&2
    exit "$status"
fi
awk -v name="$(basename "$fuzzer")" -v kept="$(find "$found" -type f | wc -l)" '
    /^stat::number_of_executed_units:/ { runs = $2 }
    /^stat::average_exec_per_sec:/ { rate = $2 }
    END { printf "%s: %d inputs, %d a second; %d inputs kept\n", name, runs, rate, kept }' "$log"
