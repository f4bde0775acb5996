#!/bin/sh
# Builds the program and starts it in the folder (or the file's folder) given, else in the
# current folder, where it keeps Korvane_Q35.cfg. Started without one from inside this
# checkout, it works in build/work/ instead, so that a Save never writes into the sources.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/packages.sh"
install_missing $BUILD_PACKAGES

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build" --target KorvaneConfig -j "$(nproc)"
if [ $# -eq 0 ]; then
    case "$(pwd -P)/" in
    "$(cd "$root" && pwd -P)"/*)
        mkdir -p "$root/build/work"
        cd "$root/build/work"
        echo "run.sh: working in $(pwd), not in the checkout" >&2
        ;;
    esac
fi
exec "$root/build/app/KorvaneConfig" "$@"
