#!/bin/sh
# Builds the MSI twice, of this version and of a later one, and tries them under Wine's
# msiexec as a software distribution runs them, quietly: a per-machine install with its
# Start-menu shortcut, an upgrade in place, a refused downgrade, upgrade and removal refused
# while the program runs or a file of it is held, and a removal of everything.
# Arguments: the build folder. Runs in the Wine prefix and on the X display of the caller
# (scripts/windows-test.sh).
set -eu
build=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
wine=/usr/lib/wine/wine
drive="$WINEPREFIX/drive_c"
xdotool() { timeout 20 xdotool "$@"; }
cleanup() {
    "$wine" taskkill /f /im KorvaneConfig.exe > /dev/null 2>&1 || true
    rm -rf "$scratch" "${drive:?}/korvane-msi"
}
trap cleanup EXIT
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
# The MSI's check runs inside Windows Installer, on 32-bit Windows 7 SP1 too.
"$here/pe_imports_check.py" "$build/msi" > "$scratch/check.log" ||
    { cat "$scratch/check.log"; fail "the MSI's check imports what Windows 7 lacks"; }

# While the program runs from the install folder, or another program holds one of its files
# (as the driver holds a DLL it loaded), an upgrade and a removal change nothing and end with
# exit status 1602: no file staged for a restart, none left of a removed program.
[ -n "${DISPLAY:-}" ] || fail "no X display"
sums() { (cd "$folder" && find . -type f | sort | xargs -d '\n' md5sum); }
renames() {
    "$wine" reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' \
        /v PendingFileRenameOperations 2> /dev/null | tr -d '\r' | grep -i korvane || true
}
unchanged() {
    sums | cmp -s - "$scratch/before" || fail "$1: files changed: $(sums | diff "$scratch/before" - || true)"
    [ "$(entry "$(product "$version")")" = "$version" ] || fail "$1: the entry of $version is gone"
    [ -z "$(entry "$(product "$later")")" ] || fail "$1: $later registered"
    [ -z "$(renames)" ] || fail "$1: renames pending at the next start: $(renames)"
}
# Wine hands on only the low byte of msiexec's exit status: 66 for 1602.
refused=$((1602 % 256))
sums > "$scratch/before"
WINEQT_QPA_PLATFORM=windows "$wine" "$folder/KorvaneConfig.exe" > "$scratch/running.log" 2>&1 < /dev/null &
for _ in $(seq 150); do
    xdotool search --onlyvisible --name "Korvane_Q35" > /dev/null 2>&1 && break
    sleep 0.2
done
xdotool search --onlyvisible --name "Korvane_Q35" > /dev/null 2>&1 || fail "the program's window not seen"
status=$(msiexec /i "$new")
[ "$status" = "$refused" ] || fail "upgrade while the program runs: exit status $status, not 1602"
unchanged "upgrade while the program runs"
status=$(msiexec /x "$old")
[ "$status" = "$refused" ] || fail "removal while the program runs: exit status $status, not 1602"
unchanged "removal while the program runs"
"$wine" taskkill /f /im KorvaneConfig.exe > /dev/null 2>&1 || true
wait || true
# The other program runs on the mingw runtime that the install brought, copied beside it.
mkdir "$scratch/holder"
cp "$build/tests/other_program_win.exe" "$folder/libstdc++-6.dll" "$folder/libgcc_s_dw2-1.dll" \
    "$folder/libwinpthread-1.dll" "$scratch/holder/"
mkfifo "$scratch/hold"
"$wine" "$scratch/holder/other_program_win.exe" map "C:\\$programs\\KorvaneConfig\\imageformats\\qgif.dll" \
    < "$scratch/hold" > "$scratch/held.log" 2>&1 &
holder=$!
exec 7> "$scratch/hold"
for _ in $(seq 100); do
    grep -q mapped "$scratch/held.log" && break
    sleep 0.1
done
grep -q mapped "$scratch/held.log" || fail "the other program does not hold qgif.dll: $(cat "$scratch/held.log")"
status=$(msiexec /x "$old")
[ "$status" = "$refused" ] || fail "removal while another program holds qgif.dll: exit status $status, not 1602"
unchanged "removal while qgif.dll is held"
exec 7>&-
wait "$holder" || true
echo "ok: upgrade and removal refused while the program runs, and removal while another" \
    "program holds one of its files (exit status 1602); nothing changed, nothing staged"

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
[ -z "$(renames)" ] || fail "renames pending after /x: $(renames)"
echo "ok: /x removed the files, the folder, the shortcut and the entry"
