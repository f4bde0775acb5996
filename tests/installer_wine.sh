#!/bin/sh
# Builds the Windows installer and the portable .zip, installs the program silently under
# Wine, checks what landed where, and starts the installed program with nothing but what it
# brought (no Qt or mingw folders on the search path).
set -eu
build=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
wine=/usr/lib/wine/wine

cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" > "$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack failed"; }
installer=$(ls "$scratch"/package/KorvaneConfig-*-win32.exe)
zip=$(ls "$scratch"/package/KorvaneConfig-*-win32.zip)
echo "ok: $(basename "$installer") $(du -k "$installer" | cut -f1) KiB," \
    "$(basename "$zip") $(du -k "$zip" | cut -f1) KiB"
for file in KorvaneConfig.exe Qt5Core.dll Qt5Gui.dll Qt5Widgets.dll platforms/qwindows.dll \
    imageformats/qgif.dll libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll; do
    unzip -l "$zip" "$file" > /dev/null || fail "$file missing from the .zip"
done

unset WINEPATH
"$wine" "$installer" /S '/D=C:\KorvaneTest'
folder="$WINEPREFIX/drive_c/KorvaneTest"
# The installer may return before its last file is in place.
for _ in $(seq 100); do
    [ -f "$folder/Uninstall.exe" ] && break
    sleep 0.2
done
for file in KorvaneConfig.exe Qt5Widgets.dll platforms/qwindows.dll Uninstall.exe; do
    [ -f "$folder/$file" ] || fail "not installed: $file"
done
shortcut=$(find "$WINEPREFIX/drive_c" -name KorvaneConfig.lnk | head -n 1)
[ -n "$shortcut" ] || fail "no Start-menu shortcut"
echo "ok: installed in C:\\KorvaneTest with a Start-menu shortcut"
"$here/smoke_wine.sh" "$folder/KorvaneConfig.exe"
