#!/bin/sh
# Builds the MSI twice, of this version and of a later one, and tries them under Wine's
# msiexec as a software distribution runs them, quietly: a per-machine install with its
# Start-menu shortcut, an upgrade in place, a refused downgrade, and a removal of everything.
# Arguments: the build folder. Runs in the Wine prefix of the caller (scripts/windows-test.sh).
set -eu
build=$(realpath "$1")
scratch=$(mktemp -d)
wine=/usr/lib/wine/wine
drive="$WINEPREFIX/drive_c"
trap 'rm -rf "$scratch" "${drive:?}/korvane-msi"' EXIT
fail() { printf "FAIL: %s\n" "$*" >&2; exit 1; }
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
unset WINEPATH
version=${KORVANE_VERSION:?}
later=$(echo "$version" | awk -F. '{ printf "%d.%d.%d", $1, $2, $3 + 1 }')

for made in "$version" "$later"; do
    timeout 300 cpack --config "$build/CPackConfig.cmake" -G External -B "$scratch/$made" \
        -D CPACK_PACKAGE_VERSION="$made" -D CPACK_PACKAGE_FILE_NAME="KorvaneConfig-$made-win32" \
        > "$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; fail "cpack of the MSI $made failed"; }
done
mkdir -p "$drive/korvane-msi"
cp "$scratch/$version/KorvaneConfig-$version-win32.msi" "$scratch/$later/KorvaneConfig-$later-win32.msi" \
    "$drive/korvane-msi/"
old='C:\korvane-msi\KorvaneConfig-'"$version"'-win32.msi'
new='C:\korvane-msi\KorvaneConfig-'"$later"'-win32.msi'
product() { msiinfo export "$scratch/$1/KorvaneConfig-$1-win32.msi" Property | tr -d '\r' |
    sed -n 's/^ProductCode\t//p'; }
echo "ok: KorvaneConfig-$version-win32.msi $(du -k "$scratch/$version/KorvaneConfig-$version-win32.msi" | cut -f1) KiB"

msiexec() {
    status=0
    timeout 300 "$wine" msiexec "$@" /qn > "$scratch/msiexec.log" 2>&1 < /dev/null || status=$?
    echo "$status"
}
programs="Program Files (x86)"
[ "${WINEARCH:-win64}" = win32 ] && programs="Program Files"
folder="$drive/$programs/KorvaneConfig"
# Windows Installer puts a per-machine package's shortcut into the Start menu of all users;
# Wine's (8.0) into that of the user who installs it.
shortcuts="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/KorvaneConfig.lnk
$drive/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/KorvaneConfig.lnk"
shortcut_made() { echo "$shortcuts" | while IFS= read -r link; do [ -f "$link" ] && echo "$link"; done; }
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
entry() { "$wine" reg query "$uninstall\\$1" /v DisplayVersion 2> /dev/null | tr -d '\r' |
    sed -n 's/.*DisplayVersion *REG_SZ *//p'; }
# What the package holds, file by file, from the staged folder the MSI was made of.
files=$(cd "$scratch/$version/_CPack_Packages/win32/External/KorvaneConfig-$version-win32" &&
    find . -type f | sed 's|^\./||' | sort)
[ -n "$files" ] || fail "no staged files seen"

status=$(msiexec /i "$old")
[ "$status" = 0 ] || { cat "$scratch/msiexec.log"; fail "msiexec /i $version /qn: exit status $status"; }
echo "$files" | while IFS= read -r file; do
    [ -f "$folder/$file" ] || fail "not installed: $file"
done
[ -n "$(shortcut_made)" ] || fail "no Start-menu shortcut"
strings -el "$(shortcut_made)" | grep -qx -- --documents ||
    fail "the shortcut does not start the program with --documents"
[ "$(entry "$(product "$version")")" = "$version" ] || fail "no uninstall entry of $version"
echo "ok: installed per machine with /qn into $programs\\KorvaneConfig, with its shortcut"

status=$(msiexec /i "$new")
[ "$status" = 0 ] || { cat "$scratch/msiexec.log"; fail "upgrade to $later: exit status $status"; }
[ "$(entry "$(product "$later")")" = "$later" ] || fail "no uninstall entry of $later"
[ -z "$(entry "$(product "$version")")" ] || fail "the entry of $version stays after the upgrade"
[ -f "$folder/KorvaneConfig.exe" ] && [ -n "$(shortcut_made)" ] || fail "the upgrade lost files"
echo "ok: $later replaced $version in place"

status=$(msiexec /i "$old")
[ "$status" != 0 ] || fail "the downgrade to $version was made"
[ "$(entry "$(product "$later")")" = "$later" ] || fail "the refused downgrade removed $later"
[ -z "$(entry "$(product "$version")")" ] || fail "the refused downgrade registered $version"
echo "ok: a downgrade to $version refused (exit status $status)"

status=$(msiexec /x "$new")
[ "$status" = 0 ] || { cat "$scratch/msiexec.log"; fail "msiexec /x: exit status $status"; }
[ ! -e "$folder" ] || fail "left after /x: $(find "$folder")"
[ -z "$(shortcut_made)" ] || fail "the shortcut stays after /x: $(shortcut_made)"
[ -z "$(entry "$(product "$later")")" ] || fail "the uninstall entry stays after /x"
echo "ok: /x removed the files, the folder, the shortcut and the entry"
