#!/usr/bin/env bash
# check_windows.sh LINUX_BIN_DIR: the Windows edition, cross-built with MinGW-w64 and run by
# Wine in tmux, checked where Windows differs: the console's keys and modes, the break key,
# no usable console, printing to a file port; and the ZIP. The dialogues themselves are pinned
# by the Linux tests: the same keys must show the same screens and print the same bytes. The
# spooler's routes are checked with the printing recipes (tests/printing/check_cups.sh).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
linux_bin=$(cd "$1" && pwd)
build=$source_dir/build-windows
WORK=$(mktemp -d)
work=$WORK
TMUX_SOCKET="windows-check-$$"
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all
cleanup() {
    set +e  # every step runs, whatever failed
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
# Stripped, and lean: each program at most 500 KB in the ZIP.
for program in transfer guess lotto; do
    exe_file=$work/zip/$top/$program.exe
    x86_64-w64-mingw32-objdump -h "$exe_file" | grep -q '\.debug_' && fail "$program.exe in the ZIP is not stripped"
    size=$(stat -c %s "$exe_file")
    [ "$size" -le 500000 ] || fail "$program.exe in the ZIP is $size bytes, more than 500000"
    echo "$program.exe: $size bytes in the ZIP (at most 500000)"
done
for text in LIESMICH.txt README.txt LICENSE.txt; do
    lines=$(wc -l <"$work/zip/$top/$text")
    [ "$(grep -c $'\r$' "$work/zip/$top/$text")" -eq "$lines" ] || fail "$text has lines without CRLF"
done

echo "-- Wine"
wineboot -i >/dev/null 2>&1 || true
exe() { echo "wine $build/bin/$1.exe"; }
# A Linux path as Wine names it on its Z: drive.
windows_path() { echo 'Z:'"${1//\//\\}"; }
# Standard output is text on Windows: its lines end in CR LF.
version=$(wine "$build/bin/lotto.exe" --version </dev/null | tr -d '\r')
[ "$version" = "lotto 1.0.0" ] || fail "lotto.exe --version said: $version"
wine "$build/bin/transfer.exe" --help </dev/null | tr -d '\r' | grep -q '^usage: transfer' ||
    fail "transfer.exe --help"

# Where port 1 goes: LPT1, else the settings file in %APPDATA%, else the default printer. A
# bad line there ends the run before the console is touched: status 1, the file and line.
app_data=$(winepath -u "$(wine cmd /c echo %APPDATA% </dev/null | tr -d '\r')")
mkdir -p "$app_data/console"
# Wine takes the environment's text as the locale says: UTF-8, as a Linux desktop has it.
port1() { LC_ALL=C.UTF-8 wine "$build/bin/transfer.exe" --printer </dev/null | tr -d '\r'; }
[ "$(port1)" = spool ] || fail "port 1 without settings: $(port1)"
echo 'LPT1 = spool:Etiketten' >"$app_data/console/printers.conf"
[ "$(port1)" = spool:Etiketten ] || fail "port 1 with the settings file: $(port1)"
[ "$(LPT1='Z:\form.prn' port1)" = 'Z:\form.prn' ] || fail "port 1 with LPT1 set: $(LPT1='Z:\form.prn' port1)"
printf '# settings\nLPT1.offset = 12,5 8\n' >"$app_data/console/printers.conf"
status=0
wine "$build/bin/transfer.exe" </dev/null >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 1 ] || fail "a bad settings line: status $status"
tr -d '\r' <"$work/err" | grep -q '^transfer: .*\\console\\printers.conf:2: LPT1.offset must be two numbers' ||
    fail "a bad settings line: $(cat "$work/err")"
rm "$app_data/console/printers.conf"

# Text from Windows is Unicode: LPT1 with an umlaut, and the settings file in every encoding
# Windows editors save, all name the same file; --printer says it in UTF-8 to a pipe.
buero='C:\Büro\form.prn'
[ "$(LPT1=$buero port1)" = "$buero" ] || fail "LPT1 with an umlaut: $(LPT1=$buero port1)"
line="LPT1 = $buero"
encodings=(utf-8 utf-8-mark utf-16le-mark utf-16be-mark ansi)
for encoding in "${encodings[@]}"; do
    case $encoding in
        utf-8) printf '%s\r\n' "$line" ;;
        utf-8-mark) printf '\xEF\xBB\xBF%s\r\n' "$line" ;;
        utf-16le-mark) printf '\xFF\xFE'; printf '%s\r\n' "$line" | iconv -f UTF-8 -t UTF-16LE ;;
        utf-16be-mark) printf '\xFE\xFF'; printf '%s\r\n' "$line" | iconv -f UTF-8 -t UTF-16BE ;;
        ansi) printf '%s\r\n' "$line" | iconv -f UTF-8 -t CP1252 ;;
    esac >"$app_data/console/printers.conf"
    [ "$(port1)" = "$buero" ] || fail "the settings file in $encoding: $(port1)"
done
# As Windows users and their tools write settings: a file Notepad saved as UTF-8 with a line
# PowerShell 5 or cmd appended in the ANSI code page, an ANSI file without a final line end,
# names in any case, a path in double quotes.
utf8_then_ansi() { printf 'LPT1 = %s\r\n' "$buero"; printf '# für das Büro\r\n' | iconv -f UTF-8 -t CP1252; }
ansi_without_line_end() { printf 'LPT1 = %s' "$buero" | iconv -f UTF-8 -t CP1252; }
names_in_any_case() { printf 'lpt1 = %s\r\nLpt1.Offset = 10 10\r\n' "$buero"; }
quoted_path() { printf 'LPT1 = "%s"\r\n' "$buero"; }
for settings in utf8_then_ansi ansi_without_line_end names_in_any_case quoted_path; do
    "$settings" >"$app_data/console/printers.conf"
    [ "$(port1)" = "$buero" ] || fail "the settings file ($settings): $(port1)"
done
# What cannot be read is said with its line: cmd's echo writes the OEM code page (850), whose
# ü is a byte the ANSI code page has no letter for; UTF-16 without its mark; a spooler's kind
# without its queue.
oem_code_page() { printf '# ok\r\nLPT1 = %s\r\n' "$buero" | iconv -f UTF-8 -t CP850; }
utf16_without_mark() { printf 'LPT1 = x\r\n' | iconv -f UTF-8 -t UTF-16LE; }
spool_without_queue() { printf 'LPT1 = Spool:\r\n'; }
bad_settings=(
    "oem_code_page|printers.conf:2: is neither UTF-8 nor text of the ANSI code page; cmd's echo writes the OEM code page: save the file with Notepad"
    "utf16_without_mark|printers.conf:1: holds NUL bytes: UTF-16 text without a byte order mark?"
    "spool_without_queue|printers.conf:1: LPT1 names no queue"
)
for case in "${bad_settings[@]}"; do
    "${case%%|*}" >"$app_data/console/printers.conf"
    status=0
    LC_ALL=C.UTF-8 wine "$build/bin/transfer.exe" --printer </dev/null >"$work/out" 2>"$work/err" || status=$?
    [ "$status" -eq 1 ] || fail "the settings file (${case%%|*}): status $status"
    tr -d '\r' <"$work/err" | grep -qF -- "${case#*|}" || fail "the settings file (${case%%|*}): $(cat "$work/err")"
done
rm "$app_data/console/printers.conf"
# The environment's port is checked as the file's lines are: a kind without its queue ends
# the run at once, with the reason.
status=0
LPT1='spool:' LC_ALL=C.UTF-8 wine "$build/bin/transfer.exe" </dev/null >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 1 ] && tr -d '\r' <"$work/err" | grep -qF 'LPT1 in the environment names no queue' ||
    fail "LPT1=spool: in the environment: status $status, $(cat "$work/err")"
mkdir "$app_data/console/printers.conf"
status=0
wine "$build/bin/transfer.exe" --printer </dev/null >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 1 ] && tr -d '\r' <"$work/err" | grep -qF 'printers.conf: is a folder, not a file' ||
    fail "a settings file that is a folder: status $status, $(cat "$work/err")"
rmdir "$app_data/console/printers.conf"
# set LPT1="..." keeps the quotes in the variable's value.
[ "$(LPT1="\"$buero\"" port1)" = "$buero" ] || fail "LPT1 in double quotes: $(LPT1="\"$buero\"" port1)"

# The README's example, copied as it stands, is a good settings file.
sed -n '/^Example printers.conf/,/^$/p' "$source_dir/console/platform/windows/README.txt" |
    sed '1d' >"$app_data/console/printers.conf"
[ "$(port1)" = spool:Office ] || fail "the README's example: $(port1)"
rm "$app_data/console/printers.conf"
# And the form goes there: the alignment page printed to a file in a folder with an umlaut.
mkdir -p "$work/Büro"
tmux_start "LC_ALL=C.UTF-8 LPT1='$(windows_path "$work/Büro/form.prn")' wine $build/bin/transfer.exe --test-page"
[ "$(wait_status 30)" = 0 ] || fail "transfer.exe --test-page to a folder with an umlaut ended with status $(cat "$work/status")"
tmux_stop
grep -q 'TESTSEITE' "$work/Büro/form.prn" || fail "nothing printed to $work/Büro/form.prn"
# On the console itself the umlaut reads right whatever the console's code page.
tmux_start "LC_ALL=C.UTF-8 LPT1='$buero' wine $build/bin/transfer.exe --printer"
wait_for "^C:.Büro.form\.prn *$" 30
[ "$(wait_status 30)" = 0 ] || fail "transfer.exe --printer on the console ended with status $(cat "$work/status")"
tmux_stop
# --help on Windows tells of Windows: the settings file, the spooler, the papers beside it.
help=$(wine "$build/bin/transfer.exe" --help </dev/null | tr -d '\r')
for said in '%APPDATA%\console\printers.conf' 'spool: the Windows default printer' 'LIESMICH.txt'; do
    grep -qF "$said" <<<"$help" || fail "transfer.exe --help does not say: $said"
done
grep -q 'man ' <<<"$help" && fail "transfer.exe --help sends a Windows user to man"
# Every help fits an 80-column console; only transfer's tells of printer ports.
for program in transfer guess lotto; do
    help=$(wine "$build/bin/$program.exe" --help </dev/null | tr -d '\r')
    long=$(awk 'length($0) > 79' <<<"$help")
    [ -z "$long" ] || fail "$program.exe --help has lines wider than 79 characters: $long"
    if [ "$program" != transfer ] && grep -qi 'printer' <<<"$help"; then
        fail "$program.exe --help tells of printers, though it never prints"
    fi
done

# Messages are Unicode throughout: an argument and a program name with letters the ANSI code
# page lacks reach a pipe as UTF-8.
cp "$build/bin/transfer.exe" "$work/Überweisung.exe"
status=0
LC_ALL=C.UTF-8 wine "$work/Überweisung.exe" 'Büro-Łódź' </dev/null >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 2 ] || fail "an unknown argument: status $status"
tr -d '\r' <"$work/err" | grep -q "^Überweisung: unknown argument 'Büro-Łódź' (usage: Überweisung " ||
    fail "an unknown argument with umlauts: $(cat "$work/err")"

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

# Polls until the terminal's settings are again those saved in stty_before: Wine's console
# may put them back a moment after the program's process is gone.
wait_for_terminal_restored() {
    local tty i
    tty=$(tmux -L "$TMUX_SOCKET" display -p '#{pane_tty}')
    for i in $(seq 200); do
        [ "$(stty -g -F "$tty")" = "$(cat "$work/stty_before")" ] && return 0
        sleep 0.05
    done
    fail "the terminal was not restored $1: $(cat "$work/stty_before") then $(stty -g -F "$tty")"
}
# A window as tmux shows it: the rows, then where the cursor is.
look() {
    screen
    tmux -L "$TMUX_SOCKET" display -p 'cursor #{cursor_y},#{cursor_x}' || fail "cannot read the cursor (tmux display)"
}
# The screen once two looks in a row agree.
settled_look() {
    local before now i
    before=$(look) || fail "cannot read the screen"
    for i in $(seq 200); do
        sleep 0.05
        now=$(look) || fail "cannot read the screen"
        [ "$now" = "$before" ] && { echo "$now"; return 0; }
        before=$now
    done
    fail "the screen did not settle"
}
# Polls until the screen and cursor are those in FILE; shows the difference on failure.
wait_for_look() {
    local i
    for i in $(seq 600); do
        [ "$(look)" = "$(cat "$1")" ] && return 0
        sleep 0.05
    done
    diff <(look) "$1" >&2 || true
    fail "the Windows program's screen differs from the Linux program's ($(basename "$1"))"
}
# play_screens linux|windows PROGRAM STEP...: each STEP is "COUNT PATTERN|KEYS": once the
# Linux program shows COUNT lines matching PATTERN, its screen is kept and KEYS are sent; the
# Windows program must show each kept screen, cursor included, before it gets the same keys.
play_screens() {
    local edition=$1 program=$2 step=0 keys
    shift 2
    if [ "$edition" = linux ]; then tmux_start "$linux_bin/$program"; else tmux_start "$(exe "$program")"; fi
    for step_text in "$@"; do
        step=$((step + 1))
        keys=${step_text#*|}
        if [ "$edition" = linux ]; then
            local wanted=${step_text%%|*}
            wait_for_count "${wanted#* }" "${wanted%% *}"
            settled_look >"$work/$program.screen$step"
        else
            wait_for_look "$work/$program.screen$step"
        fi
        for key in $keys; do
            # tmux sends End in a form Wine's console does not read; this is the xterm's.
            if [ "$key" = End ]; then send -l $'\e[F'; else send "$key"; fi
        done
    done
    tmux_stop
}
# lotto's first two draws and guess's first reply, screen for screen; on the way, a letter
# code page 437 lacks (€) is refused, and the editing keys (the console's key records) edit
# the entry as the terminal's keys do, End going to its end and Esc clearing it.
lotto_steps=("1 NOCHMALS|J Enter" "2 NOCHMALS|")
# Alt with an editing key is refused, not taken as the plain key.
guess_steps=("1 J/N\\?|€ J Enter" "1 GEZOGEN\\?|1 2 3 4 5 M-Left M-Left x M-DC y"
    "1 GEZOGEN\\? 12345xy$|Escape"
    "1 GEZOGEN\\? *$|1 2 3 4 5 Left Left Left C-End Left DC BSpace 7 IC 8 Left Tab"
    "1 GEZOGEN\\? 7$|Left Left 6 End 5" "1 GEZOGEN\\? 7 +6 5$|Escape" "1 GEZOGEN\\? *$|2 5 Enter" "2 GEZOGEN\\?|")
for edition in linux windows; do
    play_screens "$edition" lotto "${lotto_steps[@]}"
    play_screens "$edition" guess "${guess_steps[@]}"
done

# Key records the console makes that no terminal sends, written into the console's input by
# a helper of the tests (key_records.exe) while guess.exe runs: an Alt+numpad entry with Num
# Lock on and off, a paste of characters the layout lacks (each an Alt+numpad entry the
# console makes itself), Shift+Tab, Esc and a key at once, the keypad's +, Ctrl+End with
# Caps Lock on. The Linux program gets what a terminal sends for the same typing; after each
# step both show the same screen.
x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -static -o "$work/key_records.exe" \
    "$source_dir/tests/windows/key_records.cpp"
# press KEY CHARACTER [CONTROL]: a key down and up, in hexadecimal.
press() { echo "d:$1:$2:${3:-0} u:$1:$2:${3:-0}"; }
# alt_numpad CHARACTER KEY...: Alt held over the keypad's KEYs; the character with Alt's release.
alt_numpad() {
    local character=$1 key records="d:12:0:2"
    shift
    for key; do records+=" d:$key:0:2 u:$key:0:2"; done
    echo "$records u:12:$character:0"
}
# Ctrl+End with Caps Lock on (the flags: left Ctrl, Caps Lock, the dedicated key block).
caps_ctrl_end="d:23:0:188 u:23:0:188"
# Each step: "PATTERN|KEYS|RECORDS": the Linux program gets KEYS (tmux commands) and shows
# PATTERN; then the Windows program gets RECORDS at once and must show the same screen.
record_steps=(
    'GEZOGEN\? *$|send J Enter|'"$(press 4a 4a 10) $(press d d)"
    'GEZOGEN\? ä$|send -l ä|'"$(alt_numpad e4 60 62 62 68)"
    'GEZOGEN\? ä"4711" - März.s$|send -l "„4711“ – März’s"|'"$(alt_numpad 201e 68) \
$(press 34 34) $(press 37 37) $(press 31 31) $(press 31 31) $(alt_numpad 201c 68) $(press 20 20) \
$(alt_numpad 2013 68) $(press 20 20) $(press 4d 4d 10) $(press de e4) $(press 52 72) \
$(press 5a 7a) $(alt_numpad 2019 68) $(press 53 73)"
    # Refused at the terminal: the entry stays as it was.
    'GEZOGEN\? ä"4711" - März.s$|send BTab|'"$(press 9 9 10)"
    # A terminal needs silence after Esc; the records come at once.
    'GEZOGEN\? x$|send Escape; wait_for "GEZOGEN\\? *\$"; send x|'"$(press 1b 1b) $(press 58 78)"
    'GEZOGEN\? xä$|send -l ä|'"$(alt_numpad e4 2d 28 28 26)"
    'GEZOGEN\? xä\+$|send -l +|'"$(press 6b 2b 20)"
    'GEZOGEN\? x$|send Left Left C-End|'"$(press 25 0 100) $(press 25 0 100) $caps_ctrl_end"
)
: >"$work/records"
tmux_start "$linux_bin/guess"
wait_for 'J/N\?' 30
step=0
for record_step in "${record_steps[@]}"; do
    step=$((step + 1))
    pattern=${record_step%%|*}
    rest=${record_step#*|}
    eval "${rest%%|*}"
    wait_for "$pattern"
    settled_look >"$work/records.screen$step"
done
tmux_stop
tmux_start "wine $work/key_records.exe '$(windows_path "$work/records")' '$(windows_path "$build/bin/guess.exe")'"
wait_for 'J/N\?' 30
step=0
for record_step in "${record_steps[@]}"; do
    step=$((step + 1))
    echo "${record_step##*|}" >>"$work/records"
    wait_for_look "$work/records.screen$step"
done
tmux_stop

# The console's modes, code pages and cursor, as a program of the same console reads them
# before and after a run: after lotto.exe's normal end, after the break key in an entry
# ("*Break", status 3), and after a real fault (an illegal instruction) at each of the six
# steps of the normal end, with crash_at_end.exe (the library's own end). The terminal, too,
# must be as it was.
x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -static -o "$work/console_modes_around.exe" \
    "$source_dir/tests/windows/console_modes_around.cpp"
x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -static -I "$source_dir/console/program/include" \
    -I "$source_dir/console/platform/include" -I "$source_dir/console/core/include" -o "$work/crash_at_end.exe" \
    "$source_dir/tests/windows/crash_at_end.cpp" "$build/console/libconsole.a" -lwinspool -lgdi32 -lshell32
illegal_instruction=3221225501 # 0xC000001D
for way_out in end break crash-0 crash-1 crash-2 crash-3 crash-4 crash-5; do
    rm -f "$work/modes"
    if [ "${way_out%-*}" = crash ]; then
        run="'$(windows_path "$work/crash_at_end.exe")' ${way_out#crash-}"
        prompt=WARTE
    else
        run="'$(windows_path "$build/bin/lotto.exe")'"
        prompt=NOCHMALS
    fi
    tmux_start "stty -g > $work/stty_before; wine $work/console_modes_around.exe '$(windows_path "$work/modes")' $run"
    wait_for "$prompt" 30
    case $way_out in
        end)
            send N Enter
            expected_status=0
            ;;
        break)
            send -l 'ab'
            wait_for "ab *$"
            send C-c
            wait_for '\*Break'
            expected_status=3
            ;;
        *)
            send x Enter
            expected_status=$illegal_instruction
            ;;
    esac
    [ "$(wait_status 30)" = 0 ] || fail "console_modes_around.exe ended with status $(cat "$work/status")"
    modes=$(tr -d '\r' <"$work/modes")
    [ "$(sed -n 3p <<<"$modes")" = "status $expected_status" ] ||
        fail "the run did not end with status $expected_status ($way_out): $modes"
    [ "$(sed -n 1p <<<"$modes")" = "$(sed -n 2p <<<"$modes")" ] ||
        fail "the console was not restored ($way_out): $modes"
    wait_for_terminal_restored "($way_out)"
done

# transfer's whole dialogue, with umlauts and a refused entry, to a file port: the Windows
# program prints exactly the bytes the Linux program prints for the same answers.
answers=('Müller' 'Hans' 'Hauptstraße 1 in Köln' '12x4' '1234567890' 'Sparkasse Köln' '60050101'
    'Rechnung 4711' 'vom 1.12.2026' '' '150' 'Erika Mustermann' '16.12.2026')
# play_transfer PROGRAM LPT1 [STATUS]
play_transfer() {
    tmux_start "cd $work && stty -g > $work/stty_before && LPT1='$2' $1"
    wait_for "RETURN|Weiter|Formular" 30
    send Enter
    for answer in "${answers[@]}"; do
        [ -n "$answer" ] && send -l -- "$answer"
        send Enter
    done
    [ "$(wait_status 30)" = "${3:-0}" ] || fail "$1 with LPT1=$2 ended with status $(cat "$work/status")"
    wait_for_terminal_restored "after $1"
    screen >"$work/last_screen"
}
play_transfer "$linux_bin/transfer" "$work/linux.prn"
mv "$work/last_screen" "$work/linux_screen"
play_transfer "$(exe transfer)" "$(windows_path "$work/windows.prn")"
[ -s "$work/windows.prn" ] || fail "transfer.exe printed nothing"
cmp "$work/linux.prn" "$work/windows.prn" || fail "transfer.exe printed other bytes than transfer"
diff "$work/linux_screen" "$work/last_screen" >&2 || fail "transfer.exe ended on another screen than transfer"
# A port that cannot be opened (a folder, a queue the spooler does not know) or that fails a
# write (a full disk) ends the run with the run-time error on screen, status 3, never as if
# the form were printed.
mkdir "$work/folder"
failing_ports=(
    "$(windows_path "$work/folder")" "Device Unavailable"
    'spool-raw:no such queue' "Device Unavailable"
    'spool:no such queue' "Device Unavailable"
    'SPOOL:no such queue' "Device Unavailable"
    'Z:\dev\full' "Out of Paper"
)
for ((k = 0; k < ${#failing_ports[@]}; k += 2)); do
    play_transfer "$(exe transfer)" "${failing_ports[k]}" 3
    grep -q "^${failing_ports[k + 1]} at address" "$work/last_screen" ||
        fail "no '${failing_ports[k + 1]}' for LPT1=${failing_ports[k]}: $(cat "$work/last_screen")"
done
# A spooler's kind in any spelling is never a file's name.
ls "$work" | grep -i '^spool' && fail "a spooler's port made a file in the current folder"
echo "Windows checks passed: $(basename "$zip")"
