#!/bin/sh
# Builds every package of the checked-out commit into one folder, release/ unless another is
# given, with their SHA256SUMS: the Debian package and its debug symbols, the Windows
# installer, the MSI and the portable .zip. Every time they record is SOURCE_DATE_EPOCH, the
# last commit's when it is not set, so that a build of the same commit anywhere else gives
# the same bytes (scripts/reproducible.sh checks that).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/release}")
. "$root/scripts/windows.sh"
install_missing $BUILD_PACKAGES $TEST_PACKAGES $WINDOWS_PACKAGES

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH
# Neither the builder's zone nor language ends up in a package.
export TZ=UTC LC_ALL=C.UTF-8
umask 022

linux="$root/build-release"
cmake -S "$root" -B "$linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
cmake --build "$linux" -j "$(nproc)"
rm -rf "$linux/package"
cpack --config "$linux/CPackConfig.cmake" -B "$linux/package"

windows="$root/build-release-win"
build_for_windows "$windows" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
rm -rf "$windows/package"
cpack --config "$windows/CPackConfig.cmake" -B "$windows/package"

rm -rf "$out"
mkdir -p "$out"
cp "$linux"/package/korvaneconfig_*.deb "$windows"/package/KorvaneConfig-*-win32.exe \
    "$windows"/package/KorvaneConfig-*-win32.msi "$windows"/package/KorvaneConfig-*-win32.zip \
    "$out/"
# Debian's archive names a debug-symbol package .deb, and apt installs only those.
for symbols in "$linux"/package/korvaneconfig-dbgsym_*.ddeb; do
    cp "$symbols" "$out/$(basename "$symbols" .ddeb).deb"
done
(cd "$out" && sha256sum -- * > SHA256SUMS)
echo "Packages of $(git -C "$root" describe --always --dirty) (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH) in $out:"
(cd "$out" && ls -l --time-style=+ -- * | awk '{ print $5, $NF }')
