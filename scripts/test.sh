#!/bin/sh
# Builds everything with warnings as errors and runs every test: the reader's fuzz target for
# a minute, then the suite in a plain build and again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the Windows build's suite under Wine.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/packages.sh"
install_missing $BUILD_PACKAGES $TEST_PACKAGES $FUZZ_PACKAGES $WINDOWS_PACKAGES

echo "=== fuzzing the configuration reader"
"$root/scripts/fuzz.sh" 60

for variant in plain sanitized; do
    build="$root/build"
    options=""
    if [ "$variant" = sanitized ]; then
        build="$root/build-asan"
        options="-DKORVANE_SANITIZE=ON"
    fi
    echo "=== $variant build"
    # shellcheck disable=SC2086
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_COMPILE_WARNING_AS_ERROR=ON $options
    cmake --build "$build" -j "$(nproc)"
    ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
done

echo "=== Windows build under Wine"
"$root/scripts/windows-test.sh"
