#!/bin/sh
# Builds the Windows installer and the portable .zip and tries them under Wine the way an
# engineer at a station would: install, start from the Start menu, install and uninstall
# while the program runs, install into a folder of another program's files, install again
# after the folder was deleted by hand, move the install, uninstall; and a Qt prefix with
# plugins planted beside the install and the unpack folders. The installed program runs
# with nothing but what it brought (no Qt or mingw folders on the search path).
# Arguments: the build folder, the stand-in started through the shortcut
# (shortcut_probe.exe), a Qt program without the program's qt.conf (planted_control.exe) and
# another program that holds a file open (other_program_win.exe).
# Runs in the Wine prefix and on the X display of the caller (scripts/windows-test.sh).
set -eu
build=$(realpath "$1")
probe=$(realpath "$2")
control=$(realpath "$3")
other=$(realpath "$4")
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
# Every Wine program started here ends within its time, whatever it waits for.
wine=timed_wine
timed_wine() { timeout 180 /usr/lib/wine/wine "$@"; }
xdotool() { timeout 20 xdotool "$@"; }
drive="$WINEPREFIX/drive_c"
cleanup() {
    "$wine" taskkill /f /im KorvaneConfig.exe > /dev/null 2>&1 || true
    rm -rf "$scratch" "${drive:?}/lib" "$drive/plugins" "$drive/Driver" "$drive/Driver2" "$drive/Moved" \
        "$drive/Driver3" "$drive/Other Driver" "$drive/E3" \
        "$drive/Unpacked" "$drive/Open" "$drive/korvane-test.bat" "$drive/korvane-killed.bat" \
        "$drive/korvane-shortcut.txt"
}
trap cleanup EXIT
fail() { printf "FAIL: %s\n" "$*" >&2; exit 1; }
# Wine's menu builder would copy each Start-menu shortcut into this user's desktop menus.
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
unset WINEPATH
[ -n "${DISPLAY:-}" ] || fail "no X display"

cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" > "$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack failed"; }
version=${KORVANE_VERSION:?}
installer=$(ls "$scratch"/package/KorvaneConfig-*-win32.exe)
zip=$(ls "$scratch"/package/KorvaneConfig-*-win32.zip)
echo "ok: $(basename "$installer") $(du -k "$installer" | cut -f1) KiB," \
    "$(basename "$zip") $(du -k "$zip" | cut -f1) KiB"
# The .zip holds one folder, so that "Extract here" keeps the program apart from whatever
# else lies there; in it the program and everything it needs, and the licences.
top="KorvaneConfig-$version-win32/"
others=$(unzip -Z1 "$zip" | grep -v "^$top" || true)
[ -z "$others" ] || fail "the .zip holds more than the folder $top: $others"
for file in KorvaneConfig.exe Qt5Core.dll Qt5Gui.dll Qt5Widgets.dll platforms/qwindows.dll \
    styles/qwindowsvistastyle.dll imageformats/qgif.dll libstdc++-6.dll libgcc_s_dw2-1.dll \
    libwinpthread-1.dll licenses/KorvaneConfig.txt licenses/Qt-LGPL-3.txt licenses/Qt-GPL-3.txt \
    licenses/Qt-SOURCE.txt licenses/Qt-copyright.txt licenses/GCC-GPL-3.txt \
    licenses/GCC-RUNTIME-EXCEPTION.txt licenses/mingw-w64.txt; do
    unzip -l "$zip" "$top$file" > /dev/null || fail "$file missing from the .zip"
done
unzip -p "$zip" "${top}licenses/Qt-SOURCE.txt" | grep -q "qtbase-opensource-src" ||
    fail "the Qt licence note does not say where the source is"
unzip -p "$zip" "${top}licenses/GCC-RUNTIME-EXCEPTION.txt" | grep -q "Grant of Additional Permission" ||
    fail "the GCC runtime library exception is not shipped"
echo "ok: the .zip holds one folder, $top, with the program and its licences"
# The installer and the uninstaller it writes say what they are in their version resource.
for exe in "$installer"; do
    strings -el "$exe" | grep -qx "KorvaneConfig $version installer" ||
        fail "$(basename "$exe") has no version resource"
done
installer_w=$("$wine" winepath -w "$installer" 2> /dev/null | tr -d '\r')

# A 32-bit installer installs into the 32-bit program folder: "Program Files (x86)" on
# 64-bit Windows.
programs="Program Files (x86)"
[ "${WINEARCH:-win64}" = win32 ] && programs="Program Files"
folder="$drive/$programs/KorvaneConfig"
folder_w="C:\\$programs\\KorvaneConfig"
shortcut="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/KorvaneConfig.lnk"
shortcut_w='C:\ProgramData\Microsoft\Windows\Start Menu\Programs\KorvaneConfig.lnk'
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KorvaneConfig'

# Runs a Windows command line as it is written and prints its exit status. NSIS reads /D=
# and _?= unquoted at the end of its command line, which Wine's quoting of arguments breaks.
run() {
    printf '%s\r\nexit %%errorlevel%%\r\n' "$1" > "$drive/korvane-test.bat"
    status=0
    "$wine" cmd /c 'C:\korvane-test.bat' > "$scratch/run.log" 2>&1 < /dev/null || status=$?
    echo "$status"
}
install_into() { run "\"$installer_w\" /S /D=$1"; }
# In place (_?=), so that it is waited for and its status seen; it leaves itself behind then.
uninstall_in_place() { run "\"$1\\Uninstall.exe\" /S _?=$1"; }
# The uninstall entry's quiet uninstall, as a distribution tool runs it.
quiet_uninstall() {
    "$wine" reg query "$key" /v QuietUninstallString 2> /dev/null | tr -d '\r' |
        sed -n 's/.*QuietUninstallString *REG_SZ *//p'
}
installed_at() {
    "$wine" reg query "$key" /v InstallLocation 2> /dev/null | tr -d '\r' |
        sed -n 's/.*InstallLocation *REG_SZ *//p'
}
# Prints what the registry under HKLM or HKCU\Software holds of this package.
registry_mentions() {
    "$wine" reg export "$1\\Software" "C:\\korvane-$1.reg" /y > /dev/null 2>&1 ||
        fail "reg export $1"
    # reg writes UTF-16.
    found=0
    iconv -f UTF-16 -t UTF-8 "$drive/korvane-$1.reg" | grep -i korvane || found=$?
    rm -f "$drive/korvane-$1.reg"
    return "$found"
}
# A checksum of each of the package's files in a folder, to see whether any was touched.
sums() { (cd "$1" && unzip -Z1 "$zip" | grep -v '/$' | sed "s|^$top||" | xargs -d '\n' md5sum); }

# The program from a folder, until its main window is up; WINEDEBUG as given.
start_program() {
    WINEQT_QPA_PLATFORM=windows WINEDEBUG="$2" "$wine" "$1" > "$3" 2>&1 < /dev/null &
    for _ in $(seq 150); do
        xdotool search --onlyvisible --name "Korvane_Q35" > /dev/null 2>&1 && return 0
        sleep 0.2
    done
    cat "$3" >&2
    fail "main window of $1 not seen"
}
# Started by hand, the installer or the uninstaller says why it stops, in a message box
# captioned with the package's name: answered here with Enter.
answer_message() {
    id=""
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "KorvaneConfig" 2> /dev/null | head -n 1)
        [ -n "$id" ] && break
        sleep 0.2
    done
    [ -n "$id" ] || fail "$1 started by hand while the program runs: no message"
    xdotool windowfocus "$id"
    sleep 0.3
    xdotool key Return
    for _ in $(seq 50); do
        xdotool search --onlyvisible --name "KorvaneConfig" > /dev/null 2>&1 || return 0
        sleep 0.2
    done
    fail "$1: the message stays"
}
stop_program() {
    "$wine" taskkill /f /im KorvaneConfig.exe > /dev/null 2>&1 || true
    for _ in $(seq 50); do
        xdotool search --onlyvisible --name "Korvane_Q35" > /dev/null 2>&1 || return 0
        sleep 0.2
    done
}

# A fresh install into the default folder, with a Start-menu shortcut and an uninstall entry.
status=$(run "\"$installer_w\" /S")
[ "$status" = 0 ] || { cat "$scratch/run.log"; fail "install: exit status $status"; }
for file in KorvaneConfig.exe Qt5Widgets.dll platforms/qwindows.dll Uninstall.exe; do
    [ -f "$folder/$file" ] || fail "not installed: $folder/$file"
done
[ -f "$shortcut" ] || fail "no Start-menu shortcut"
[ "$(installed_at)" = "$folder_w" ] || fail "uninstall entry names [$(installed_at)]"
registry_mentions HKLM > /dev/null || fail "the registry export does not show the uninstall entry"
echo "ok: installed in $folder_w with a Start-menu shortcut and an uninstall entry"
strings -el "$folder/Uninstall.exe" | grep -qx "KorvaneConfig $version installer" ||
    fail "the uninstaller has no version resource"
echo "ok: the installer and the uninstaller carry a version resource"
# The other program runs on the mingw runtime that the install brought, copied beside it.
mkdir "$scratch/holder"
cp "$other" "$folder/libstdc++-6.dll" "$folder/libgcc_s_dw2-1.dll" "$folder/libwinpthread-1.dll" \
    "$scratch/holder/"
other="$scratch/holder/$(basename "$other")"
"$here/smoke_wine.sh" "$folder/KorvaneConfig.exe"
# The installer, and the uninstaller it wrote, start on 32-bit Windows 7 too (the NSIS
# plugins they unpack at run time are not seen here).
mkdir "$scratch/setup"
cp "$installer" "$folder/Uninstall.exe" "$scratch/setup/"
"$here/pe_imports_check.py" "$scratch/setup" > "$scratch/setup.log" ||
    { cat "$scratch/setup.log"; fail "the installer or uninstaller imports what Windows 7 lacks"; }
echo "ok: the installer and the uninstaller import only what 32-bit Windows 7 SP1 has"

# While the program runs, the installer and the uninstaller change nothing and say so with
# their exit status.
start_program "$folder/KorvaneConfig.exe" -all "$scratch/running.log"
sums "$folder" > "$scratch/before"
status=$(run "\"$installer_w\" /S")
[ "$status" = 3 ] || fail "install while the program runs: exit status $status, not 3"
status=$(uninstall_in_place "$folder_w")
[ "$status" = 3 ] || fail "uninstall while the program runs: exit status $status, not 3"
# What a distribution tool runs: the entry's quiet uninstall, whose status it records.
quiet=$(quiet_uninstall)
status=$(run "$quiet")
[ "$status" = 3 ] || fail "the quiet uninstall [$quiet] while the program runs: exit status $status, not 3"
"$wine" "$installer" > /dev/null 2>&1 < /dev/null &
answer_message installer
status=0
wait $! || status=$?
[ "$status" = 3 ] || fail "installer started by hand while the program runs: exit status $status"
# Started by hand, the uninstaller hands over to a copy of itself, whose status is not seen.
"$wine" "$folder/Uninstall.exe" > /dev/null 2>&1 < /dev/null
answer_message uninstaller
sums "$folder" | cmp -s - "$scratch/before" || fail "files changed while the program ran"
if [ ! -f "$folder/Uninstall.exe" ] || [ ! -f "$shortcut" ] ||
    [ "$(installed_at)" != "$folder_w" ]; then
    fail "uninstaller, shortcut or uninstall entry gone while the program ran"
fi
stop_program
echo "ok: install and uninstall refused while the program runs (exit status 3; by hand, with a" \
    "message); nothing changed"

# Installing again over its own files is fine.
status=$(run "\"$installer_w\" /S")
[ "$status" = 0 ] || fail "install over the same version: exit status $status"
echo "ok: installed again over its own files"

# A folder given that is not a full path on a drive that exists is refused, not put aside.
# Quoted as deployment tools quote an argument with a space, the same.
for given in 'Relative\KorvaneConfig' 'Q:\KorvaneConfig' 'C:\Korvane?Config' 'C:KorvaneConfig' \
    '\KorvaneConfig' 'C:\' '"/D=Relative Folder"' '"/D=C:\Korvane|Config"' '"/D=Q:\Other Driver"'; do
    case $given in
        \"*) status=$(run "\"$installer_w\" /S $given") ;;
        *) status=$(install_into "$given") ;;
    esac
    [ "$status" = 7 ] || fail "install into [$given]: exit status $status, not 7"
done
[ "$(installed_at)" = "$folder_w" ] || fail "a refused folder changed the uninstall entry"
echo "ok: relative, impossible, drive-less and root /D= folders refused, quoted or not (exit" \
    "status 7)"

# The folder given is the folder used, quoted as PowerShell and deployment tools quote an
# argument with a space, or not; and it is made plain once, before anything is written, so
# that the uninstall entry, its quiet uninstall and the check for a running program agree.
status=$(run "\"$installer_w\" /S \"/D=C:\\Other Driver\"")
[ "$status" = 0 ] || { cat "$scratch/run.log"; fail "install with a quoted /D=: exit status $status"; }
[ -f "$drive/Other Driver/KorvaneConfig.exe" ] || fail "a quoted /D=: not installed in C:\\Other Driver"
[ "$(installed_at)" = 'C:\Other Driver' ] || fail "a quoted /D=: the uninstall entry names [$(installed_at)]"
[ ! -e "$folder" ] || fail "a quoted /D=: the earlier install stays in $folder_w"
echo "ok: a quoted /D=C:\\Other Driver installed there, the earlier install moved"
status=$(install_into 'C:\E2\..\E3')
[ "$status" = 0 ] || fail "install into C:\\E2\\..\\E3: exit status $status"
[ -f "$drive/E3/KorvaneConfig.exe" ] && [ ! -e "$drive/E2" ] || fail "C:\\E2\\..\\E3 not installed in C:\\E3"
[ "$(installed_at)" = 'C:\E3' ] || fail "C:\\E2\\..\\E3: the uninstall entry names [$(installed_at)]"
quiet=$(quiet_uninstall)
[ "$quiet" = '"C:\E3\Uninstall.exe" /S _?=C:\E3' ] || fail "C:\\E2\\..\\E3: the quiet uninstall is [$quiet]"
start_program "$drive/E3/KorvaneConfig.exe" -all "$scratch/running.log"
for given in 'C:\E2\..\E3' 'C:/E3/' 'c:\e3\.'; do
    status=$(install_into "$given")
    [ "$status" = 3 ] || fail "install into [$given] while the program runs from C:\\E3: exit status $status, not 3"
done
status=$(run "$quiet")
[ "$status" = 3 ] || fail "the quiet uninstall [$quiet] while the program runs: exit status $status, not 3"
stop_program
status=$(install_into "$folder_w")
[ "$status" = 0 ] && [ "$(installed_at)" = "$folder_w" ] && [ ! -e "$drive/E3" ] ||
    fail "moving back to $folder_w: exit status $status, entry [$(installed_at)]"
echo "ok: /D=C:\\E2\\..\\E3 installed as C:\\E3, in the entry and its quiet uninstall; other" \
    "spellings of it refused while the program runs from there (exit status 3)"

# An older version than the installed one is refused unless asked for.
"$wine" reg add "$key" /v DisplayVersion /d 99.0 /f > /dev/null 2>&1
status=$(run "\"$installer_w\" /S")
[ "$status" = 8 ] || fail "install over a newer version: exit status $status, not 8"
status=$(run "\"$installer_w\" /S /ALLOWDOWNGRADE")
[ "$status" = 0 ] || fail "install over a newer version with /ALLOWDOWNGRADE: exit status $status"
echo "ok: a downgrade refused (exit status 8), and made with /ALLOWDOWNGRADE"

# Without its list, the folder that the uninstall entry names is still the installer's own.
rm "$folder/KorvaneConfig.files"
status=$(run "\"$installer_w\" /S")
[ "$status" = 0 ] || fail "install into its own folder without its list: exit status $status"
[ -f "$folder/KorvaneConfig.files" ] || fail "the list is not written again"
echo "ok: its own folder without its list installed into again"

# Killed while it puts the files in place, the install is repaired by the next one.
printf '"%s" /S\r\n' "$installer_w" > "$drive/korvane-killed.bat"
rm -rf "$folder"
"$wine" cmd /c 'C:\korvane-killed.bat' > /dev/null 2>&1 < /dev/null &
# Killed once the first of its files is there (in the list's order, KorvaneConfig.exe).
for _ in $(seq 400); do
    [ -f "$folder/KorvaneConfig.exe" ] && break
    sleep 0.02
done
"$wine" taskkill /f /im "$(basename "$installer")" > /dev/null 2>&1 || true
wait || true
rm -f "$drive/korvane-killed.bat"
present=$(sums "$folder" 2> /dev/null | wc -l)
status=$(run "\"$installer_w\" /S")
[ "$status" = 0 ] || fail "install after a killed one: exit status $status"
(cd "$folder" && sums "$folder" > "$scratch/repaired")
unzip -q "$zip" -d "$scratch/expected"
sums "$scratch/expected/$top" | cmp -s - "$scratch/repaired" ||
    fail "the install after a killed one differs from the package"
echo "ok: an install killed with $present of $(wc -l < "$scratch/repaired") files in place is repaired by the next"

# A file of the install that another program holds (as the driver holds a DLL it loaded)
# stops the install and the uninstall before anything changes: nothing half old, half new.
mkfifo "$scratch/hold"
"$wine" "$other" map "$folder_w\imageformats\qgif.dll" < "$scratch/hold" > "$scratch/held.log" 2>&1 &
holder=$!
exec 7> "$scratch/hold"
for _ in $(seq 100); do
    grep -q mapped "$scratch/held.log" && break
    sleep 0.1
done
grep -q mapped "$scratch/held.log" || fail "the other program does not hold qgif.dll: $(cat "$scratch/held.log")"
sums "$folder" > "$scratch/before"
status=$(run "\"$installer_w\" /S")
[ "$status" = 6 ] || fail "install while another program holds qgif.dll: exit status $status, not 6"
status=$(uninstall_in_place "$folder_w")
[ "$status" = 6 ] || fail "uninstall while another program holds qgif.dll: exit status $status, not 6"
sums "$folder" | cmp -s - "$scratch/before" || fail "files changed while qgif.dll was held"
[ -f "$folder/Uninstall.exe" ] || fail "the uninstaller is gone while qgif.dll was held"
exec 7>&-
wait "$holder" || true
echo "ok: install and uninstall refused while another program holds one of the files" \
    "(exit status 6); nothing changed"

# A folder that holds another program's files of the package's names is refused, and those
# files stay as they were.
mkdir -p "$drive/Driver/platforms"
echo "the driver's own runtime" > "$drive/Driver/libstdc++-6.dll"
echo "the driver's own plugin" > "$drive/Driver/platforms/qwindows.dll"
echo "the driver" > "$drive/Driver/driver.exe"
(cd "$drive/Driver" && md5sum libstdc++-6.dll platforms/qwindows.dll driver.exe) > "$scratch/driver"
status=$(install_into 'C:\Driver')
[ "$status" = 4 ] || fail "install into a folder of foreign files: exit status $status, not 4"
(cd "$drive/Driver" && md5sum -c --quiet "$scratch/driver") || fail "foreign files changed"
[ ! -e "$drive/Driver/KorvaneConfig.exe" ] || fail "installed among foreign files"
[ "$(installed_at)" = "$folder_w" ] || fail "the refused install changed the uninstall entry"
echo "ok: a folder with a foreign libstdc++-6.dll and platforms\\qwindows.dll refused" \
    "(exit status 4)"

# A driver's folder often has an uninstaller of its own: it is not this installer's to replace.
mkdir -p "$drive/Driver2"
echo "the driver's own uninstaller" > "$drive/Driver2/Uninstall.exe"
(cd "$drive/Driver2" && md5sum Uninstall.exe) > "$scratch/driver2"
status=$(install_into 'C:\Driver2')
[ "$status" = 4 ] || fail "install into a folder with a foreign Uninstall.exe: exit status $status, not 4"
(cd "$drive/Driver2" && md5sum -c --quiet "$scratch/driver2") || fail "the foreign Uninstall.exe changed"
echo "ok: a folder with a foreign Uninstall.exe refused (exit status 4)"

# The install folder deleted by hand does not block the next install.
rm -rf "$folder"
status=$(run "\"$installer_w\" /S")
[ "$status" = 0 ] || fail "install after the folder was deleted: exit status $status"
[ -f "$folder/KorvaneConfig.exe" ] || fail "not installed again after the folder was deleted"
echo "ok: installed again after the install folder was deleted by hand"

# Moving the install removes the old folder whole, its uninstaller too, without running
# anything of it: whoever could write there would have it run as administrator.
cp "$probe" "$folder/Uninstall.exe"
rm -f "$drive/korvane-shortcut.txt"
status=$(install_into 'C:\Moved')
[ ! -e "$drive/korvane-shortcut.txt" ] || fail "the installer ran the earlier install's Uninstall.exe"
[ "$status" = 0 ] || fail "install into another folder: exit status $status"
[ ! -e "$folder" ] || fail "the old install folder stays: $(find "$folder")"
[ -f "$drive/Moved/KorvaneConfig.exe" ] || fail "not installed in C:\\Moved"
[ "$(installed_at)" = 'C:\Moved' ] || fail "uninstall entry names [$(installed_at)]"
echo "ok: moved to C:\\Moved without running its Uninstall.exe; nothing stays in $folder_w"

# A folder that exists keeps its access list: a driver's folder, with its log and its
# configuration, that its users and the driver may need to write. (Wine keeps of a list what
# the Unix modes say: whether others may read or write shows there.)
mkdir "$drive/Driver3"
echo "the driver's log" > "$drive/Driver3/driver.log"
echo "the driver's configuration" > "$drive/Driver3/Korvane_Q35.cfg"
chmod 755 "$drive/Driver3"
(cd "$drive/Driver3" && md5sum driver.log Korvane_Q35.cfg) > "$scratch/driver3"
acl=$("$wine" "$other" sddl 'C:\Driver3' 2> /dev/null | tr -d '\r')
status=$(install_into 'C:\Driver3')
[ "$status" = 0 ] && [ -f "$drive/Driver3/KorvaneConfig.exe" ] ||
    fail "install into a folder of the driver's files: exit status $status"
after=$("$wine" "$other" sddl 'C:\Driver3' 2> /dev/null | tr -d '\r')
[ "$after" = "$acl" ] && [ "$(stat -c %a "$drive/Driver3")" = 755 ] ||
    fail "the access list of C:\\Driver3 changed: [$acl] became [$after], mode $(stat -c %a "$drive/Driver3")"
status=$(install_into 'C:\Moved')
[ "$status" = 0 ] || fail "moving back to C:\\Moved from C:\\Driver3: exit status $status"
(cd "$drive/Driver3" && md5sum -c --quiet "$scratch/driver3") || fail "the driver's files changed"
after=$("$wine" "$other" sddl 'C:\Driver3' 2> /dev/null | tr -d '\r')
[ "$after" = "$acl" ] && [ "$(stat -c %a "$drive/Driver3")" = 755 ] && [ ! -e "$drive/Driver3/KorvaneConfig.exe" ] ||
    fail "C:\\Driver3 after the uninstall: [$after], mode $(stat -c %a "$drive/Driver3")"
echo "ok: an existing folder keeps its access list through install and removal: $acl"

# A folder that exists and that others may put files in is refused: the program would load
# what they put there. One that the installer makes inside it gets the access list of the
# program folder: only administrators and the system may change it.
mkdir "$drive/Open"
"$wine" "$other" acl 'C:\Open' 'D:(A;OICI;FA;;;WD)' > /dev/null 2>&1 || fail "C:\Open not opened to everyone"
[ "$(stat -c %a "$drive/Open" | cut -c3)" = 7 ] || fail "C:\Open is not writable by others to begin with"
status=$(install_into 'C:\Open')
[ "$status" = 9 ] || fail "install into C:\\Open, open to everyone: exit status $status, not 9"
[ -z "$(ls -A "$drive/Open")" ] && [ "$(stat -c %a "$drive/Open" | cut -c3)" = 7 ] ||
    fail "the refused install changed C:\\Open: mode $(stat -c %a "$drive/Open"), [$(ls -A "$drive/Open")]"
[ "$(installed_at)" = 'C:\Moved' ] || fail "the refused install changed the uninstall entry"
status=$(install_into 'C:\Open\KorvaneConfig')
[ "$status" = 0 ] || fail "install into C:\\Open\\KorvaneConfig: exit status $status"
acl=$("$wine" "$other" sddl 'C:\Open\KorvaneConfig' 2> /dev/null | tr -d '\r')
if echo "$acl" | grep -Eq ';;;(WD|BU|AU|IU)\)' || [ "$(stat -c %a "$drive/Open/KorvaneConfig" | cut -c3)" != 0 ]; then
    fail "C:\\Open\\KorvaneConfig after the install: [$acl], mode $(stat -c %a "$drive/Open/KorvaneConfig")"
fi
echo "ok: a folder open to everyone refused (exit status 9); one made in it closed: $acl"
status=$(install_into 'C:\Moved')
[ "$status" = 0 ] && [ ! -e "$drive/Open/KorvaneConfig" ] || fail "moving back to C:\\Moved: exit status $status"


# The Start-menu shortcut starts its program with --documents, so that it works in the
# Documents folder of whoever starts it, wherever that is now (tst_startarguments shows the
# program does), and names no folder of its own that would go stale.
cp "$drive/Moved/KorvaneConfig.exe" "$scratch/KorvaneConfig.exe"
cp "$probe" "$drive/Moved/KorvaneConfig.exe"
rm -f "$drive/korvane-shortcut.txt"
"$wine" start /wait "$shortcut_w" > /dev/null 2>&1 < /dev/null || true
for _ in $(seq 50); do
    [ -s "$drive/korvane-shortcut.txt" ] && break
    sleep 0.2
done
cp "$scratch/KorvaneConfig.exe" "$drive/Moved/KorvaneConfig.exe"
[ -s "$drive/korvane-shortcut.txt" ] || fail "the shortcut started nothing"
arguments=$(sed -n 3p "$drive/korvane-shortcut.txt" | tr -d '\r')
[ "$arguments" = --documents ] || fail "the shortcut starts the program with [$arguments]"
if strings -el "$shortcut" | grep -qiF '\Documents'; then
    fail "the shortcut names a Documents folder: $(strings -el "$shortcut" | grep -iF '\Documents')"
fi
echo "ok: the shortcut starts the program with --documents and names no folder of its own"

# Wine's +loaddll log names each DLL it loads, every backslash doubled.
# A Qt prefix and plugins planted next to the install folder (C:\Moved) and the folder the
# .zip was unpacked in (C:\Unpacked): the program loads only its own plugins. The planted
# ones are copies of real plugins, so Qt would load them if it looked there: a Qt program
# without the program's qt.conf, beside the same DLLs, shows it does.
mkdir -p "$drive/lib" "$drive/plugins/platforms" "$drive/plugins/styles" \
    "$drive/plugins/imageformats"
: > "$drive/lib/libQt5Core.a"
for plugin in platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qgif.dll; do
    cp "$drive/Moved/$plugin" "$drive/plugins/$plugin"
done
mv "$scratch/expected/$top" "$drive/Unpacked"
cp "$control" "$drive/Unpacked/planted_control.exe"
WINEQT_QPA_PLATFORM=windows WINEDEBUG=+loaddll "$wine" "$drive/Unpacked/planted_control.exe" \
    > "$scratch/control.log" 2>&1 < /dev/null || true
grep -qiF 'C:\\plugins\\platforms\\qwindows.dll' "$scratch/control.log" ||
    { grep -i plugins "$scratch/control.log" >&2; fail "planted plugins Qt does not load"; }
rm "$drive/Unpacked/planted_control.exe"
cp "$control" "$drive/Moved/planted_control.exe"
# Qt's plugin folders set machine-wide, as administrators do for other Qt programs, change
# nothing: the planted control loads from there, the program does not.
export WINEQT_PLUGIN_PATH='C:\plugins' WINEQT_QPA_PLATFORM_PLUGIN_PATH='C:\plugins\platforms'
WINEQT_QPA_PLATFORM=windows WINEDEBUG=+loaddll "$wine" "$drive/Moved/planted_control.exe" \
    > "$scratch/control.log" 2>&1 < /dev/null || true
grep -qiF 'C:\\plugins\\platforms\\qwindows.dll' "$scratch/control.log" ||
    { grep -i plugins "$scratch/control.log" >&2; fail "Qt does not take QT_PLUGIN_PATH"; }
rm "$drive/Moved/planted_control.exe"
for place in 'C:\Moved' 'C:\Unpacked'; do
    exe="$drive/${place#C:\\}/KorvaneConfig.exe"
    start_program "$exe" +loaddll "$scratch/loaddll.log"
    if [ "$place" = 'C:\Unpacked' ]; then
        # A copy running elsewhere does not stop an install.
        status=$(run "\"$installer_w\" /S")
        [ "$status" = 0 ] || fail "install while a copy runs from $place: exit status $status"
        echo "ok: a copy running from $place does not stop an install"
    fi
    stop_program
    if grep -iF 'C:\\plugins' "$scratch/loaddll.log" >&2; then
        fail "the program in $place loaded a planted plugin"
    fi
    own=$(printf '%s\\platforms\\qwindows.dll' "$place" | sed 's/\\/\\\\/g')
    grep -qiF "$own" "$scratch/loaddll.log" ||
        { grep -i qwindows "$scratch/loaddll.log" >&2; fail "$place: own qwindows.dll not loaded"; }
    echo "ok: the program in $place loads its own plugins and none of C:\\plugins," \
        "QT_PLUGIN_PATH and QT_QPA_PLATFORM_PLUGIN_PATH set"
done
unset WINEQT_PLUGIN_PATH WINEQT_QPA_PLATFORM_PLUGIN_PATH

# Uninstall leaves nothing of its own: no file, folder, shortcut or registry key; the
# foreign files it refused stay.
# The entry's quiet uninstall, as a distribution tool runs it: done when it returns.
quiet=$(quiet_uninstall)
status=$(run "$quiet")
[ "$status" = 0 ] || fail "uninstall [$quiet]: exit status $status"
[ -z "$(installed_at)" ] && [ ! -e "$shortcut" ] && [ ! -e "$drive/Moved/KorvaneConfig.exe" ] ||
    fail "the quiet uninstall returned before it was done"
# Its own file goes when it has ended, removed by a copy of it in the temporary folder.
for _ in $(seq 150); do
    [ ! -e "$drive/Moved" ] && break
    sleep 0.2
done
[ ! -e "$drive/Moved" ] || fail "left after uninstall: $(find "$drive/Moved")"
[ ! -e "$shortcut" ] || fail "the Start-menu shortcut stays"
for hive in HKLM HKCU; do
    if registry_mentions "$hive" >&2; then
        fail "registry entries left under $hive\\Software"
    fi
done
(cd "$drive/Driver" && md5sum -c --quiet "$scratch/driver") || fail "foreign files changed"
echo "ok: uninstall left no file, folder, shortcut or registry entry; the foreign files stay"
