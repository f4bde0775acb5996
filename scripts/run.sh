#!/bin/sh
# Builds the program and starts it in the current folder, where it keeps Korvane_Q35.cfg, or
# in the folder (or the file's folder) given.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/packages.sh"
install_missing $BUILD_PACKAGES

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build" --target KorvaneConfig -j "$(nproc)"
exec "$root/build/app/KorvaneConfig" "$@"
