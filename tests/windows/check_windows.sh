#!/usr/bin/env bash
# check_windows.sh LINUX_BIN_DIR: the Windows edition, cross-built with MinGW-w64 and run by
# Wine in tmux, checked where Windows differs: the console's keys and modes, the break key,
# no usable console, printing to a file port; and the ZIP. The dialogues themselves are pinned
# by the Linux tests: the same answers must print the same bytes.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
linux_bin=$(cd "$1" && pwd)
build=$source_dir/build-windows
WORK=$(mktemp -d)
work=$WORK
TMUX_SOCKET="windows-check-$$"
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all
cleanup() {
    tmux_stop
    wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
. "$source_dir/tests/lib/tmux_session.sh"
. "$source_dir/tools.sh"

echo "-- cross-build and ZIP"
configure_and_build "$build" all -- --toolchain "$source_dir/console/platform/windows/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCONSOLE_WARNINGS_AS_ERRORS=ON >/dev/null
for program in transfer guess lotto; do
    file "$build/bin/$program.exe" | grep -q 'PE32+ executable (console) x86-64' || fail "$program.exe is no console program"
    # Statically linked: a user copies one file.
    if x86_64-w64-mingw32-objdump -p "$build/bin/$program.exe" | grep -qi 'DLL Name: lib'; then
        fail "$program.exe needs a DLL of MinGW's"
    fi
done
rm -f "$build"/console-programs-*.zip
(cd "$build" && cpack -G ZIP >/dev/null)
zip=$(ls "$build"/console-programs-*-windows-x86_64.zip)
unzip -q "$zip" -d "$work/zip"
top=$(basename "$zip" .zip)
for file in transfer.exe guess.exe lotto.exe LIESMICH.txt README.txt LICENSE.txt; do
    [ -f "$work/zip/$top/$file" ] || fail "not in the ZIP: $file"
done
for text in LIESMICH.txt README.txt LICENSE.txt; do
    lines=$(wc -l <"$work/zip/$top/$text")
    [ "$(grep -c $'\r$' "$work/zip/$top/$text")" -eq "$lines" ] || fail "$text has lines without CRLF"
done

echo "-- Wine"
wineboot -i >/dev/null 2>&1 || true
exe() { echo "wine $build/bin/$1.exe"; }
# Standard output is text on Windows: its lines end in CR LF.
version=$(wine "$build/bin/lotto.exe" --version </dev/null | tr -d '\r')
[ "$version" = "lotto 1.0.0" ] || fail "lotto.exe --version said: $version"
wine "$build/bin/transfer.exe" --help </dev/null | tr -d '\r' | grep -q '^usage: transfer' ||
    fail "transfer.exe --help"

# Redirected standard handles: no console to take over, a message, status 1.
status=0
wine "$build/bin/lotto.exe" </dev/null >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 1 ] || fail "lotto.exe without a console ended with status $status"
tr -d '\r' <"$work/err" | grep -q '^lotto: needs a console' || fail "no message without a console: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "lotto.exe wrote to its redirected output"
# Only the input redirected: the console is there to write on, but keys cannot come.
tmux_start "$(exe lotto) </dev/null 2>$work/err2"
[ "$(wait_status 20)" = 1 ] || fail "lotto.exe with redirected input ended with status $(cat "$work/status")"
tr -d '\r' <"$work/err2" | grep -q '^lotto: needs a console' || fail "no message with redirected input"

# The break key, in an entry: "*Break", status 3, the terminal as it was.
tmux_start "stty -g > $work/stty_before; $(exe lotto); s=\$?; stty -g > $work/stty_after; (exit \$s)"
# Wine's console draws longer output out of place, so only words are waited for.
wait_for "NOCHMALS|L O T T O" 30
send -l 'ab'
wait_for "ab *$"
send C-c
[ "$(wait_status 20)" = 3 ] || fail "Ctrl-C did not end lotto.exe with status 3"
wait_for '\*Break'
cmp -s "$work/stty_before" "$work/stty_after" || fail "the terminal was not restored after the break"

# transfer's whole dialogue, with umlauts and a refused entry, to a file port: the Windows
# program prints exactly the bytes the Linux program prints for the same answers.
answers=('Müller' 'Hans' 'Hauptstraße 1 in Köln' '12x4' '1234567890' 'Sparkasse Köln' '60050101'
    'Rechnung 4711' 'vom 1.12.2026' '' '150' 'Erika Mustermann' '16.12.2026')
# play_transfer PROGRAM LPT1 [STATUS]
play_transfer() {
    tmux_start "cd $work && stty -g > $work/stty_before && LPT1='$2' $1; s=\$?; stty -g > $work/stty_after; (exit \$s)"
    wait_for "RETURN|Weiter|Formular" 30
    send Enter
    for answer in "${answers[@]}"; do
        [ -n "$answer" ] && send -l -- "$answer"
        send Enter
    done
    [ "$(wait_status 30)" = "${3:-0}" ] || fail "$1 with LPT1=$2 ended with status $(cat "$work/status")"
    cmp -s "$work/stty_before" "$work/stty_after" || fail "$1 did not restore the terminal"
}
play_transfer "$linux_bin/transfer" "$work/linux.prn"
play_transfer "$(exe transfer)" 'Z:'"${work//\//\\}"'\windows.prn'
[ -s "$work/windows.prn" ] || fail "transfer.exe printed nothing"
cmp "$work/linux.prn" "$work/windows.prn" || fail "transfer.exe printed other bytes than transfer"
# A port that cannot be opened (a folder, a queue the spooler does not know) ends the run
# with a run-time error, status 3, never as if the form were printed. (The report itself is
# not read back: Wine's console draws it out of place.)
windows_path() { echo 'Z:'"${1//\//\\}"; }
mkdir "$work/folder"
for port in "$(windows_path "$work/folder")" 'spool-raw:no such queue' 'spool:no such queue'; do
    play_transfer "$(exe transfer)" "$port" 3
done
echo "Windows checks passed: $(basename "$zip")"
