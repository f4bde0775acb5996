#!/bin/sh
# Builds everything with warnings as errors and runs every test: the fuzz targets of the
# configuration reader and of its text form for half a minute each, then the suite in a plain
# build and again under AddressSanitizer and UndefinedBehaviorSanitizer, then the Windows
# build's suite under Wine. With --linux, only the two Linux builds' suites.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
linux_only=false
case "${1:-}" in
--linux) linux_only=true ;;
"") ;;
*) echo "usage: $0 [--linux]" >&2; exit 2 ;;
esac
. "$root/scripts/packages.sh"
if $linux_only; then
    install_missing $BUILD_PACKAGES $TEST_PACKAGES
else
    install_missing $BUILD_PACKAGES $TEST_PACKAGES $FUZZ_PACKAGES $WINDOWS_PACKAGES
    echo "=== fuzzing the configuration reader"
    "$root/scripts/fuzz.sh" 30
fi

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

$linux_only && exit 0
echo "=== Windows build under Wine"
"$root/scripts/windows-test.sh"
