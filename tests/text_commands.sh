#!/bin/sh
# The real program's --print, --from-text and --check, with no display at all: what each writes
# on standard output and error, its status, and what is on disk after it.
set -eu
program=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$scratch"
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb # would need a display, which none of these commands opens

# run STATUS OUT ERR -- COMMAND...: runs the program, checks its status, keeps its outputs.
run() {
    want=$1
    shift
    status=0
    timeout 20 "$program" "$@" > out 2> err || status=$?
    [ "$status" -eq "$want" ] ||
        fail "$* gave status $status, not $want; it said: $(cat err)"
    if [ "$want" -ne 0 ]; then
        [ ! -s out ] || fail "$* failed and still wrote on standard output: $(cat out)"
        [ "$(wc -l < err)" -ge 1 ] || fail "$* failed and said nothing"
        if grep -v '^KorvaneConfig: ' err; then fail "$*: a message without the program's name"; fi
    fi
    return 0
}

mkdir station empty
# Log on with a Cyrillic path in Windows-1251, two ports.
printf '\001\007\000D:\\\306\363\360\355\002\002\006\007\001\000\002\350\003\012\037\011\010\002\002\003\000\000\377' \
    > station/Korvane_Q35.cfg
cat > expected.txt << 'EOF'
# Korvane_Q35.cfg as text: KorvaneConfig --from-text makes the file from it.
event-log on
log-folder D:\Журн
#    port  baud    data  parity  stop  flow     time-out  address
port COM3  19200   7     Odd     1     DTR      1000      A
port COM32 115200  8     Even    2     RTS,DTR  0         FF
EOF

for name in station station/Korvane_Q35.cfg; do
    run 0 --print "$name"
    cmp -s out expected.txt || fail "--print $name wrote: $(cat out)"
    [ ! -s err ] || fail "--print $name said: $(cat err)"
done
cp station/Korvane_Q35.cfg station/other-name
run 0 --print station/other-name
cmp -s out expected.txt || fail "--print of a file of another name wrote: $(cat out)"
(cd station && run 0 --print) || exit 1
cmp -s station/out expected.txt || fail "--print in the folder wrote: $(cat station/out)"
# UTF-8 whatever the locale says.
LC_ALL=C run 0 --print station
cmp -s out expected.txt || fail "--print in the C locale wrote: $(cat out)"
echo "ok: --print of a folder, of the file, of a file of another name, of the current folder"

run 1 --print empty
[ "$(cat err)" = "KorvaneConfig: empty/Korvane_Q35.cfg: File not found." ] ||
    fail "--print of a folder without a file said: $(cat err)"
run 1 --print empty/
[ "$(cat err)" = "KorvaneConfig: empty/Korvane_Q35.cfg: File not found." ] ||
    fail "--print of a folder with its slash said: $(cat err)"
run 1 --print nowhere.cfg
[ "$(cat err)" = "KorvaneConfig: nowhere.cfg: File not found." ] ||
    fail "--print of a missing file said: $(cat err)"
printf '\000\003\000\005' > cut.cfg
run 1 --print cut.cfg
[ "$(cat err)" = "KorvaneConfig: cut.cfg: Read beyond end of file." ] ||
    fail "--print of a cut file said: $(cat err)"
run 2 --print station empty
run 2 --print --check station
echo "ok: --print refuses what the reader refuses, with its message and status 1"

# The text back into a file: the same bytes, in the folder named or the current one.
mkdir made
run 0 --from-text expected.txt made
cmp made/Korvane_Q35.cfg station/Korvane_Q35.cfg || fail "--from-text made other bytes"
[ ! -s out ] && [ ! -s err ] || fail "--from-text said: $(cat out err)"
rm made/Korvane_Q35.cfg
(cd made && run 0 --from-text ../expected.txt && rm out err) || exit 1
cmp made/Korvane_Q35.cfg station/Korvane_Q35.cfg || fail "--from-text in the folder made other bytes"
rm made/Korvane_Q35.cfg
run 0 --from-text - made < expected.txt
cmp made/Korvane_Q35.cfg station/Korvane_Q35.cfg || fail "--from-text - made other bytes"
rm made/Korvane_Q35.cfg
run 0 --from-text=expected.txt made
cmp made/Korvane_Q35.cfg station/Korvane_Q35.cfg || fail "--from-text=TEXT made other bytes"
"$program" --print station | "$program" --from-text - made ||
    fail "--print piped into --from-text failed"
cmp made/Korvane_Q35.cfg station/Korvane_Q35.cfg || fail "the pipe made other bytes"
echo "ok: --from-text from a file, from standard input and from --print's pipe"

# Refusals leave the file exactly as it was.
cp made/Korvane_Q35.cfg before.cfg
refused() {
    message=$1
    shift
    run 1 --from-text - made "$@"
    [ "$(cat err)" = "KorvaneConfig: $message" ] || fail "refused with: $(cat err), not $message"
    cmp -s made/Korvane_Q35.cfg before.cfg || fail "a refusal ($message) changed the file"
    [ "$(ls made)" = Korvane_Q35.cfg ] || fail "a refusal left: $(ls made)"
}
printf 'event-log off\n' | refused "Нет СОМ-портов!"
printf 'port COM1 9600 8 None 1 None 200 0\nport COM1 300 7 Odd 2 RTS 5 1\n' |
    refused "Повторяющиеся COM-порты!"
printf 'event-log on\nlog-folder\nport COM1 9600 8 None 1 None 200 0\n' |
    refused "Неверный путь к LogFile!"
printf 'event-log on\nlog-folder C:\\日志\nport COM1 9600 8 None 1 None 200 0\n' |
    refused 'Неверный путь к LogFile! (standard input:2: the code page has no byte for "日")'
printf 'event-log off\nport COM1 9601 8 None 1 None 200 0\n' |
    refused 'standard input:2: baud "9601": 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200, or ?N for a stored code'
printf 'port COM1 9600 8 None 1 None 200 0\n' > one.txt
run 1 --from-text missing.txt made
[ "$(cat err)" = "KorvaneConfig: missing.txt: No such file or directory" ] ||
    fail "a missing text: $(cat err)"
run 2 --from-text one.txt nowhere
[ "$(cat err)" = "KorvaneConfig: nowhere: no such folder or file" ] ||
    fail "a missing folder: $(cat err)"
# A file for the folder names no folder: the Korvane_Q35.cfg beside it stays as it was.
cp before.cfg made/station7.cfg
run 2 --from-text one.txt made/station7.cfg
[ "$(cat err)" = "KorvaneConfig: made/station7.cfg: not a folder" ] ||
    fail "a file for the folder: $(cat err)"
cmp -s made/station7.cfg before.cfg || fail "a file for the folder was changed"
rm made/station7.cfg
# What came from the text is shown, its control characters escaped: no NUL cuts the line,
# no escape sequence reaches the terminal.
printf 'port COM1\000\033]0;x\007 9600 8 None 1 None 200 0\n' > control.txt
run 1 --from-text control.txt made
grep -q "<00><1B>]0;x<07>" err || fail "control characters in a refusal: $(cat err)"
if LC_ALL=C grep -q "$(printf '\033')" err; then fail "an escape reached standard error"; fi
[ "$(wc -l < err)" -eq 1 ] || fail "a refusal of a text with control characters: $(od -c err)"
run 2 --from-text
run 2 --from-text --check made
run 2 --from-text one.txt made made
cmp -s made/Korvane_Q35.cfg before.cfg || fail "a wrong command line changed the file"
# A folder and a file that may not be written, tried by a user who is not root (root writes
# anywhere): the file layer's failure, and the file as it was.
as_user=""
[ "$(id -u)" -eq 0 ] && as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
chmod 0755 "$scratch"
chmod 0555 made
status=0
# shellcheck disable=SC2086 # none, or the command and its options
timeout 20 $as_user "$program" --from-text one.txt made > out 2> err || status=$?
chmod 0755 made
[ "$status" -eq 1 ] || fail "Save into a folder that may not be written gave status $status"
[ "$(cat err)" = "KorvaneConfig: Korvane_Q35.cfg: File access denied." ] ||
    fail "Save into a folder that may not be written said: $(cat err)"
[ ! -s out ] || fail "a failed Save wrote on standard output: $(cat out)"
cmp -s made/Korvane_Q35.cfg before.cfg || fail "a failed Save changed the file"
echo "ok: --from-text refuses with Save's texts or the line, and leaves the file as it was"

# --check: silent and 0 for a file Save writes as it is, every finding on its own line else.
run 0 --check station
[ ! -s out ] && [ ! -s err ] || fail "--check of a good file said: $(cat out err)"
printf '\002\003\003\005\010\000\001\000\310\000\000\003\005\010\000\000\000\310\000\000\050\012\006\003\000\004\000\000\000\377' \
    > odd.cfg
run 1 --check odd.cfg
cat > expected-check << 'EOF'
KorvaneConfig: odd.cfg: the log flag is 2, which Read takes as off and Save writes as 0
KorvaneConfig: odd.cfg: Save refuses it: Повторяющиеся COM-порты!
KorvaneConfig: odd.cfg: port 1 (COM4): stop-bit code 1, which Read takes as two stop bits and Save writes as 2
KorvaneConfig: odd.cfg: port 3 (COM41): the port dialog does not offer COM41, speed code 10, 6 data bits, parity code 3, flow control code 4
KorvaneConfig: odd.cfg: 1 byte after the last record, which Save does not keep
EOF
diff expected-check err || fail "--check of an odd file said other things"
# Control characters and a byte Windows-1251 leaves undefined, which the window keeps as
# characters of their own: the file is one Save writes as it is, and --print escapes them.
printf '\001\004\000a\230\011\000\001\000\005\010\000\000\000\310\000\000' > controls.cfg
run 0 --check controls.cfg
run 0 --print controls.cfg
grep -qx 'log-folder a<98><09><00>' out || fail "--print of control characters wrote: $(cat out)"
run 1 --check cut.cfg
[ "$(cat err)" = "KorvaneConfig: cut.cfg: Read beyond end of file." ] ||
    fail "--check of a cut file said: $(cat err)"
echo "ok: --check passes a file Save writes as it is and names what else it finds"
