#!/bin/sh
# Builds the configuration reader's fuzz target (clang, libFuzzer, ASan and UBSan) and runs it
# for the given number of seconds, 600 unless told.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/packages.sh"
install_missing $BUILD_PACKAGES $FUZZ_PACKAGES

CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVANE_FUZZ=ON -DKORVANE_SANITIZE=ON -DBUILD_TESTING=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build "$root/build-fuzz" --target fuzz_config_reader -j "$(nproc)"
cd "$root/build-fuzz"
"$root/tests/fuzz/run.sh" "$root/build-fuzz/tests/fuzz/fuzz_config_reader" "${1:-600}"
