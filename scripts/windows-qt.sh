#!/bin/sh
# Builds Qt 5.15 for 32-bit Windows with mingw-w64 from Debian's own qtbase-opensource-src
# source package, with Debian's patches applied, once, into a cache folder outside the clone;
# later runs find it there. Prints the Qt prefix.
# Qt 5.15 is the newest Qt that still runs on Windows 7, and i686 runs on every Windows the
# driver's stations have, 32-bit and 64-bit alike.
# The cache key holds the Qt version, the options and the cross compiler's version, so a
# change of any of them builds anew beside the old one.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/packages.sh"
install_missing $BUILD_PACKAGES $WINDOWS_PACKAGES >&2

qt_version=5.15.8
mingw=i686-w64-mingw32
options="-release -opensource -confirm-license -shared -nomake examples -nomake tests
 -no-opengl -no-dbus -no-icu -no-openssl -no-pkg-config -no-direct2d
 -qt-zlib -qt-libpng -no-libjpeg -qt-pcre -qt-freetype -qt-harfbuzz
 -no-feature-network -no-feature-sql -no-feature-xml -no-feature-concurrent
 -no-feature-printer -no-feature-tabletevent"
# The same sources give the same DLLs wherever and whenever they are built: the builder's
# folders are mapped to fixed names in everything compiled (file names of assertions, debug
# information), and the linker records no time. The folders are known only below; the key
# holds what the flags do.
reproducible="prefix-map:qtbase-$qt_version,qtbase-build no-insert-timestamp"
key=$( (echo "$qt_version $options $reproducible"; $mingw-g++-posix -dumpfullversion) |
      sha256sum | cut -c1-12)
cache="${KORVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/korvaneconfig}"
prefix="$cache/qt-$qt_version-$mingw-$key"

if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

work="$prefix.build"
rm -rf "$work" "$prefix"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/parts" \
    "$work/src" "$work/bin" "$work/build"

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
version=$(apt-cache $apt_private showsrc qtbase-opensource-src | awk -v v="$qt_version" \
    '$1 == "Version:" && index($2, v) == 1 {print $2; exit}')
[ -n "$version" ] || { echo "no qtbase-opensource-src $qt_version source package" >&2; exit 1; }
# Unpacking applies Debian's patches, the security fixes made since the release among them.
# shellcheck disable=SC2086
(cd "$work/src" && apt-get $apt_private source "qtbase-opensource-src=$version" >&2)
source_dir=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name "qtbase-opensource-src-$qt_version*" | head -n 1)
[ -n "$source_dir" ] || { echo "qtbase-opensource-src $qt_version source not unpacked" >&2; exit 1; }

# Qt's configure calls the plain compiler names, which may stand for the win32-threads
# compilers: these stand for the POSIX-threads ones, which std::thread needs.
for tool in gcc g++; do
    printf '#!/bin/sh\nexec %s "$@"\n' "$(command -v $mingw-$tool-posix)" > "$work/bin/$mingw-$tool"
    chmod +x "$work/bin/$mingw-$tool"
done

# Without -j in MAKEFLAGS, configure builds its own qmake one file at a time.
jobs=$(nproc)
maps="-ffile-prefix-map=$source_dir=qtbase-$qt_version -ffile-prefix-map=$work/build=qtbase-build"
# shellcheck disable=SC2086
(cd "$work/build" && PATH="$work/bin:$PATH" MAKEFLAGS="-j$jobs" "$source_dir/configure" \
    -prefix "$prefix" -xplatform win32-g++ -device-option CROSS_COMPILE=$mingw- $options \
    "QMAKE_CFLAGS+=$maps" "QMAKE_CXXFLAGS+=$maps" "QMAKE_LFLAGS+=-Wl,--no-insert-timestamp" >&2)
(cd "$work/build" && PATH="$work/bin:$PATH" make -j"$jobs" >&2 && make install >&2)

# What the LGPL asks to ship beside the DLLs: its text and the GPL's it builds on, the
# copyright of Qt and of the libraries built into it (Debian's record of them), and where
# the exact source is.
mkdir -p "$prefix/licenses"
cp "$source_dir/LICENSE.LGPL3" "$prefix/licenses/Qt-LGPL-3.txt" 2>/dev/null ||
    cp /usr/share/common-licenses/LGPL-3 "$prefix/licenses/Qt-LGPL-3.txt"
cp "$source_dir/LICENSE.GPL3" "$prefix/licenses/Qt-GPL-3.txt" 2>/dev/null ||
    cp /usr/share/common-licenses/GPL-3 "$prefix/licenses/Qt-GPL-3.txt"
cp "$source_dir/debian/copyright" "$prefix/licenses/Qt-copyright.txt"
{
    echo "The Qt DLLs and plugins of this program (Qt5Core.dll, Qt5Gui.dll, Qt5Widgets.dll and"
    echo "the DLLs of its platforms, styles and imageformats folders) are Qt $qt_version, under the GNU"
    echo "Lesser General Public License version 3 (Qt-LGPL-3.txt, which builds on Qt-GPL-3.txt)."
    echo "Qt-copyright.txt names Qt's authors and the libraries built into these DLLs."
    echo
    echo "Their exact source is Debian 12's source package qtbase-opensource-src, version"
    echo "$version, with Debian's patches applied as its debian/patches/series lists them:"
    echo
    sed 's/^/    /' "$source_dir/debian/patches/series"
    echo
    echo "It is had from any Debian mirror with \"apt-get source qtbase-opensource-src=$version\"."
    echo "It was built for 32-bit Windows with mingw-w64 ($($mingw-g++-posix -dumpfullversion)) and"
    echo "these options of its configure:"
    echo
    echo "    -xplatform win32-g++ $(echo $options)"
    echo
    echo "You may replace these DLLs with others built from that source, changed or not."
} > "$prefix/licenses/Qt-SOURCE.txt"
touch "$prefix/.complete"
rm -rf "$work"
echo "$prefix"
