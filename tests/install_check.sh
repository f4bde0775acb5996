#!/bin/sh
# Installs the build into a scratch root, checks what lands where, validates the menu entry,
# then builds the Debian package and looks inside it.
# install_check.sh BUILD_FOLDER [BUILD_TYPE]
set -eu
build=$(realpath "$1")
# Debug and RelWithDebInfo builds carry debug information, for a package of its own.
config=${2:-}
case $config in
Debug | RelWithDebInfo) debug_info=true ;;
*) debug_info=false ;;
esac
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr > /dev/null
root="$scratch/root/usr"
entry=share/applications/korvaneconfig.desktop
for file in bin/KorvaneConfig $entry share/icons/hicolor/16x16/apps/korvaneconfig.png \
    share/icons/hicolor/48x48/apps/korvaneconfig.png share/icons/hicolor/256x256/apps/korvaneconfig.png \
    share/icons/hicolor/scalable/apps/korvaneconfig.svg; do
    [ -f "$root/$file" ] || fail "not installed: $file"
done
[ -x "$root/bin/KorvaneConfig" ] || fail "the program is not executable"
desktop-file-validate "$root/$entry" || fail "the menu entry does not validate"
grep -q '^MimeType=application/x-korvane-q35-config;' "$root/$entry" ||
    fail "the menu entry does not take Korvane_Q35.cfg"
grep -q '^Keywords=.*SCADA;' "$root/$entry" && grep -q '^Keywords\[ru\]=' "$root/$entry" ||
    fail "the menu entry has no keywords to be found by"
# The software centres would show each address as a link: none of the project's exists.
if grep -nE '(https?|ftp)://' "$root/share/metainfo/org.example.korvaneconfig.metainfo.xml"; then
    fail "the metainfo shows an address"
fi
appstreamcli validate --pedantic --no-net "$root/share/metainfo/org.example.korvaneconfig.metainfo.xml" ||
    fail "the metainfo does not validate"
warnings=$(man --warnings -l "$root/share/man/man1/KorvaneConfig.1.gz" 2>&1 > /dev/null)
[ -z "$warnings" ] || fail "the manual page has warnings: $warnings"
cp -r "$root/share/mime" "$scratch/mime"
update-mime-database "$scratch/mime" || fail "the file type does not load"
grep -q '^50:application/x-korvane-q35-config:Korvane_Q35.cfg:cs$' "$scratch/mime/globs2" ||
    fail "Korvane_Q35.cfg is not a literal name of the type: $(cat "$scratch/mime/globs2")"
# SEE ALSO points to what the package brings.
see_also=$(zcat "$root/share/man/man1/KorvaneConfig.1.gz" | sed -n '/^\.SH SEE ALSO/,/^\.SH/p' |
    grep -o '/usr/[^ ,]*' || true)
[ -n "$see_also" ] || fail "SEE ALSO names no file of the package"
for file in $see_also; do
    [ -e "$scratch/root$file" ] || fail "SEE ALSO names $file, which the package lacks"
done
echo "ok: the metainfo, the manual page and the file type"

# Each place that names the version names the project's.
version=${KORVANE_VERSION:?}
top=$(zcat "$root/share/doc/korvaneconfig/changelog.gz" | head -n 1)
[ "$top" = "korvaneconfig ($version) unstable; urgency=medium" ] ||
    fail "the change log's top entry is not $version's: $top"
th=$(zcat "$root/share/man/man1/KorvaneConfig.1.gz" | grep '^\.TH')
echo "$th" | grep -qF "\"KorvaneConfig $version\"" || fail "the manual page names: $th"
release=$(grep -o '<release version="[^"]*"' "$root/share/metainfo/org.example.korvaneconfig.metainfo.xml" |
    head -n 1)
[ "$release" = "<release version=\"$version\"" ] || fail "the metainfo's last release is: $release"
said=$(QT_QPA_PLATFORM=offscreen timeout 10 "$root/bin/KorvaneConfig" --version)
[ "$said" = "KorvaneConfig $version" ] || fail "the installed program says: $said"
echo "ok: the change log, the manual page, the metainfo and the program name $version"

# A run path entry that is empty or relative is looked up from the current folder, where a
# planted library would be loaded.
for binary in "$build/app/KorvaneConfig" "$root/bin/KorvaneConfig"; do
    tag=$(readelf -d "$binary" | grep -E '\((RUN)?PATH\)' || true)
    [ -z "$tag" ] && continue
    paths=$(echo "$tag" | sed 's/.*\[\(.*\)\]/\1/')
    echo ":$paths:" | grep -q '::' && fail "empty run path entry in $binary: [$paths]"
    echo "$paths" | tr ':' '\n' | grep -qv -e '^/' -e '^\$ORIGIN' &&
        fail "relative run path entry in $binary: [$paths]"
done
echo "ok: no empty or relative run path entry"
echo "ok: installed files and a valid menu entry"

cd "$scratch"
cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" > cpack.log 2>&1 ||
    { cat cpack.log; fail "cpack failed"; }
deb=$(ls "$scratch"/package/korvaneconfig_*.deb)
dbgsym=$(ls "$scratch"/package/korvaneconfig-dbgsym_*.ddeb 2>/dev/null || true)
info=$(dpkg-deb --info "$deb")
contents=$(dpkg-deb --contents "$deb")
echo "$info" | grep -q '^ Depends:.*libqt6widgets6' || fail "no Qt 6 dependency: $info"
# Without those widths the fixed layout clips its texts.
echo "$info" | grep -Eq '^ Depends:(.*[ ,])?fonts-liberation([ ,(]|$)' ||
    fail "fonts-liberation is not a dependency: $(echo "$info" | grep '^ Depends:')"
echo "$info" | grep -q '^ Maintainer: ' || fail "no maintainer"
echo "$info" | grep -qx " Version: $version" || fail "the package's version is not $version: $info"
for file in ./usr/bin/KorvaneConfig ./usr/$entry ./usr/share/icons/hicolor/48x48/apps/korvaneconfig.png; do
    echo "$contents" | grep -q " $file\$" || fail "$file missing from the package"
done
echo "ok: $(basename "$deb"): $(echo "$info" | grep '^ Depends:')"
lintian --fail-on error,warning "$deb" 2>/dev/null || fail "lintian does not pass the package"
echo "ok: lintian passes the package"
dpkg-deb -x "$deb" "$scratch/unpacked"
program="$scratch/unpacked/usr/bin/KorvaneConfig"
# The usual hardening of a release build, read off the packaged program: read-only
# relocations bound at start and a stack protector. (Fortified calls show only where a
# size is known to the compiler but not proven in bounds; the program has none.) A Debug
# build is built for the debugger, without it.
if [ "$config" = Debug ]; then
    echo "skipped: the hardening, which a Debug build is built without"
else
    hardening=$(lintian -I "$deb" 2>/dev/null | grep hardening || true)
    [ -z "$hardening" ] || fail "lintian finds the program unhardened: $hardening"
    readelf -lW "$program" | grep -q GNU_RELRO || fail "no RELRO segment"
    readelf -dW "$program" | grep -Eq 'BIND_NOW|FLAGS_1.*NOW' || fail "not bound at start (BIND_NOW)"
    symbols=$(readelf --dyn-syms -W "$program")
    echo "$symbols" | grep -q __stack_chk_fail || fail "no stack protector"
    echo "ok: full RELRO, BIND_NOW and a stack protector"
fi

# The debug symbols: a package of their own that passes lintian, found by the packaged
# program's build ID, which the program itself holds no more than a link to. A build without
# debug information has none to package: its program is stripped and comes alone.
if $debug_info; then
    [ -n "$dbgsym" ] || fail "a $config build made no debug-symbol package"
    lintian --fail-on error,warning "$dbgsym" 2>/dev/null ||
        fail "lintian does not pass the debug-symbol package"
    id=$(readelf -n "$program" | sed -n 's/.*Build ID: //p')
    [ -n "$id" ] || fail "the packaged program has no build ID"
    debug_files=$(dpkg-deb -c "$dbgsym")
    echo "$debug_files" | grep -q " ./usr/lib/debug/.build-id/$(echo "$id" | cut -c1-2)/$(echo "$id" | cut -c3-).debug\$" ||
        fail "the debug-symbol package has no file for build ID $id: $debug_files"
    dpkg-deb -f "$dbgsym" Depends | grep -qx "korvaneconfig (= $version)" ||
        fail "the debug-symbol package does not depend on this version: $(dpkg-deb -f "$dbgsym" Depends)"
    readelf -SW "$program" | grep -q '\.debug_info' && fail "the packaged program holds its debug information"
    readelf -SW "$program" | grep -q '\.gnu_debuglink' || fail "the packaged program names no debug file"
    echo "ok: $(basename "$dbgsym") holds the debug information of build ID $id"
else
    [ -z "$dbgsym" ] || fail "a ${config:-plain} build, without debug information, made $dbgsym"
    readelf -SW "$program" | grep -q '\.symtab' &&
        fail "the packaged program of a ${config:-plain} build is not stripped"
    echo "skipped: the debug-symbol package, which a ${config:-plain} build has no debug information for"
fi

# Installed-Size is the content's, as dpkg counts it: each file's KiB rounded up, one for
# every other entry. The folder the package was staged in changes nothing.
for package in "$deb" $dbgsym; do
    counted=$(dpkg-deb -c "$package" | awk '$1 ~ /^-/ { kib += int(($3 + 1023) / 1024); next }
        { kib += 1 } END { print kib - 1 }')
    stated=$(dpkg-deb -f "$package" Installed-Size)
    [ "$stated" = "$counted" ] ||
        fail "$(basename "$package"): Installed-Size $stated, the content is $counted KiB"
done
echo "ok: Installed-Size is the content's"
