# Sourced by the build scripts: installs whichever of the named Debian packages are missing.
# shellcheck shell=sh
install_missing() {
    missing=""
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    # A package of another architecture (wine32:i386) needs that architecture first.
    for package in "$@"; do
        case $package in
        *:i386)
            if ! dpkg --print-foreign-architectures | grep -qx i386; then
                $sudo dpkg --add-architecture i386
            fi ;;
        esac
    done
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing="$missing $package"
        fi
    done
    [ -z "$missing" ] && return 0

    echo "Installing Debian packages:$missing"
    $sudo apt-get update
    # shellcheck disable=SC2086 # one word per package
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
}

# To build and run: the compiler, CMake, Qt 6 Widgets, and fonts with the widths of those the
# windows were laid out for (Arial and Courier New).
BUILD_PACKAGES="g++ cmake make qt6-base-dev fonts-liberation"
# To test as well: a virtual X display with three window managers (openbox, Xfce's with the
# session bus it takes its settings over, and metacity, which hands hidden windows back as
# GNOME's does) and ways to find, measure and drive windows on it
# (wmctrl sends what a window menu asks), and the
# tools that build the Debian package and check it, its menu entry, its software-centre
# description, its manual page and its file type; a FUSE file system without unnamed files and
# small ext4 and btrfs images for the file layer's own tests; and the accessibility bus and the
# Python client that read the windows as a screen reader does; a Wayland compositor that runs
# without a screen, with its X server for X clients, and Qt's Wayland platform, to walk
# through the windows as under GNOME's own session; git, to show that its diff reads the
# configuration files as text.
TEST_PACKAGES="git xvfb xauth xdotool openbox xfwm4 metacity dbus-daemon wmctrl x11-utils desktop-file-utils dpkg-dev file
 lintian appstream man-db shared-mime-info bindfs fuse3 e2fsprogs btrfs-progs at-spi2-core python3-pyatspi
 weston xwayland qt6-wayland"
# To build for Windows and test it there: the 32-bit mingw-w64 cross compiler, Ninja and the
# tools that fetch, unpack and build Qt's Debian source for it, 32- and 64-bit Wine to run the
# result (wine32 is an i386 package), Wine's own fonts, NSIS and zip for the installer and a
# look into the portable package, wixl, msitools and Python's OLE module for the MSI and a look
# into it, xwd to grab the program's window, and the X and Damage headers of the benchmark's
# program that sees from outside Wine when a window has been painted.
WINDOWS_PACKAGES="g++-mingw-w64-i686-posix ninja-build make dpkg-dev xz-utils python3 wine wine64
 wine32:i386 fonts-wine nsis unzip x11-apps wixl msitools python3-olefile libx11-dev libxdamage-dev"
# To fuzz: clang with its libFuzzer and sanitizer runtimes.
FUZZ_PACKAGES="clang libclang-rt-14-dev"
