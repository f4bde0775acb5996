#!/bin/sh
# The two lines the README gives make git show configuration files as text: a repository
# with two stations' files, one of which then changes one port, shows that port's line in
# git diff and in git log -p.
set -eu
program=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
unset DISPLAY WAYLAND_DISPLAY
# None of the user's or the system's settings: only what the test sets.
export GIT_CONFIG_NOSYSTEM=1 HOME="$scratch" XDG_CONFIG_HOME="$scratch"
cd "$scratch"
git init -q stations
cd stations
git config user.name "Test" && git config user.email "test@example.org"
# The README's two lines.
echo '*.cfg diff=korvane' > .gitattributes
git config diff.korvane.textconv "'$program' --print"

mkdir north south
printf 'event-log off\nport COM1 9600 8 None 1 None 200 0\nport COM2 19200 8 Even 1 RTS 500 1F\n' |
    "$program" --from-text - north
printf 'event-log on\nlog-folder D:\\Журнал\nport COM3 115200 7 Odd 2 None 1000 A\n' |
    "$program" --from-text - south
git add .gitattributes north/Korvane_Q35.cfg south/Korvane_Q35.cfg
git commit -q -m "Two stations"

printf 'event-log off\nport COM1 9600 8 None 1 None 200 0\nport COM2 38400 8 Even 1 RTS 500 1F\n' |
    "$program" --from-text - north
diff=$(git diff)
echo "$diff" | grep -qx -- '-port COM2  19200   8     Even    1     RTS      500       1F' ||
    fail "git diff does not show the old line: $diff"
echo "$diff" | grep -qx -- '+port COM2  38400   8     Even    1     RTS      500       1F' ||
    fail "git diff does not show the new line: $diff"
[ "$(echo "$diff" | grep -c '^[-+][^-+]')" -eq 2 ] || fail "git diff shows more: $diff"
git commit -q -a -m "North: COM2 at 38400"
git log -p -1 | grep -qx -- '+port COM2  38400   8     Even    1     RTS      500       1F' ||
    fail "git log -p does not show the new line: $(git log -p -1)"
git show HEAD~1:south/Korvane_Q35.cfg > /dev/null
git diff HEAD~1 -- south | grep -q . && fail "the unchanged station shows a change"
echo "ok: git diff and git log -p show the changed port's line"
