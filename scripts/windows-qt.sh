#!/bin/sh
# Builds Qt for 64-bit Windows with mingw-w64 from Debian's own qt6-base source package, once,
# into a cache folder outside the clone; later runs find it there. Prints the Qt prefix.
# The cache key holds the Qt version, the options and the cross compiler's version, so a
# change of any of them builds anew beside the old one.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/packages.sh"
install_missing $BUILD_PACKAGES $WINDOWS_PACKAGES >&2

qt_version=6.4.2
options="-DBUILD_SHARED_LIBS=ON -DCMAKE_BUILD_TYPE=Release
 -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
 -DFEATURE_tabletevent=OFF -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF
 -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_concurrent=OFF
 -DFEATURE_xml=OFF -DFEATURE_printsupport=OFF"
key=$( (echo "$qt_version $options"; x86_64-w64-mingw32-g++-posix -dumpfullversion) |
      sha256sum | cut -c1-12)
cache="${KORVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/korvaneconfig}"
prefix="$cache/qt-$qt_version-mingw-$key"

if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

work="$cache/qt-$qt_version-mingw-$key.build"
rm -rf "$work" "$prefix"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/parts" "$work/src"

# The source comes through the ordinary apt client with a private state folder, so the
# system's own lists and sources stay untouched. Its one deb-src entry takes the address of
# the Debian archive that the system already uses.
uri=$( (grep -h '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{print $2}';
        grep -h '^deb ' /etc/apt/sources.list 2>/dev/null | awk '{for (i = 2; i <= NF; i++) if ($i !~ /^\[/) {print $i; exit}}') |
      grep -v security | head -n 1)
[ -n "$uri" ] || { echo "no Debian archive found in the apt sources" >&2; exit 1; }
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri bookworm main" \
    > "$work/apt/sources.list"
apt_private="-o Dir::State::Lists=$work/apt/lists -o Dir::Etc::SourceList=$work/apt/sources.list
 -o Dir::Etc::SourceParts=$work/apt/parts -o Dir::Cache=$work/apt/cache -o Debug::NoLocking=1
 -o APT::Sandbox::User=$(id -un)"
# shellcheck disable=SC2086
apt-get $apt_private update >&2
# shellcheck disable=SC2086
version=$(apt-cache $apt_private showsrc qt6-base | awk -v v="$qt_version" \
    '$1 == "Version:" && index($2, v) == 1 {print $2; exit}')
[ -n "$version" ] || { echo "no qt6-base $qt_version source package" >&2; exit 1; }
# shellcheck disable=SC2086
(cd "$work/src" && apt-get $apt_private source "qt6-base=$version" >&2)
source_dir=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name "qt6-base-$qt_version*" | head -n 1)
[ -n "$source_dir" ] || { echo "qt6-base $qt_version source not unpacked" >&2; exit 1; }

# shellcheck disable=SC2086
cmake -S "$source_dir" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    $options >&2
cmake --build "$work/build" -j "$(nproc)" >&2
cmake --install "$work/build" >&2
touch "$prefix/.complete"
rm -rf "$work"
echo "$prefix"
