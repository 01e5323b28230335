#!/usr/bin/env bash
# check_cups.sh BUILD_DIR [WINDOWS_BIN_DIR]: the README's printing recipes, run for real
# through a private CUPS server: its own configuration and spool in a temporary folder,
# listening on a free port on 127.0.0.1, reached by the clients through CUPS_SERVER. A CUPS
# that the machine runs is never touched. Needs root and the CUPS packages (./test installs
# them); says so and skips otherwise. With WINDOWS_BIN_DIR, the Windows programs print too,
# under Wine, whose spooler hands their jobs to the same server.
set -euo pipefail
build=$(cd "$1" && pwd)
windows_bin=""
[ -n "${2:-}" ] && windows_bin=$(cd "$2" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
transfer="$build/bin/transfer"

if [ "$(id -u)" -ne 0 ] || ! command -v cupsd >/dev/null || ! command -v lp >/dev/null ||
    [ ! -x /usr/lib/cups/backend/cups-pdf ] || ! command -v pdftotext >/dev/null; then
    echo "CUPS checks skipped: they need root and the packages cups, cups-client, cups-filters,"
    echo "printer-driver-cups-pdf and poppler-utils (./test installs them when run as root)"
    exit 0
fi

WORK=$(mktemp -d /tmp/console-cups-XXXXXX)
TMUX_SOCKET="cups-check-$$"
pdf_queue="console-check-pdf-$$"
# cups-pdf reads its settings only from /etc/cups; a file for this queue alone is added and
# removed, and the machine's own queues never see it.
pdf_settings="/etc/cups/cups-pdf-$pdf_queue.conf"
cupsd_pid=""
listener_pid=""
# Runs to its end whatever failed before or fails here: a step that finds its process
# already gone must not leave the private cupsd and its spool behind.
cleanup() {
    set +e
    tmux_stop
    [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null
    [ -n "$listener_pid" ] && kill "$listener_pid" 2>/dev/null
    if [ -n "$cupsd_pid" ]; then
        kill "$cupsd_pid" 2>/dev/null
        wait "$cupsd_pid" 2>/dev/null
    fi
    rm -f "$pdf_settings"
    rm -rf "$WORK"
    return 0
}
trap cleanup EXIT
. "$source_dir/tests/lib/tmux_session.sh"

free_port() {
    local port
    for port in $(shuf -i 20000-60000 -n 50); do
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return 0
        fi
    done
    fail "no free port"
}

echo "-- a private CUPS server"
mkdir -p "$WORK"/{root/ppd,spool/tmp,cache,state,log,pdf,pdf-spool,config/console}
chown -R root:lp "$WORK"
chmod -R 0775 "$WORK"
port=$(free_port)
export CUPS_SERVER="127.0.0.1:$port"
cat >"$WORK/root/cupsd.conf" <<CONF
Listen 127.0.0.1:$port
LogLevel info
WebInterface No
Browsing No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat >"$WORK/root/cups-files.conf" <<CONF
ServerRoot $WORK/root
RequestRoot $WORK/spool
TempDir $WORK/spool/tmp
CacheDir $WORK/cache
StateDir $WORK/state
AccessLog $WORK/log/access_log
ErrorLog $WORK/log/error_log
PageLog $WORK/log/page_log
DataDir /usr/share/cups
ServerBin /usr/lib/cups
FileDevice No
CONF
cupsd -f -c "$WORK/root/cupsd.conf" -s "$WORK/root/cups-files.conf" &
cupsd_pid=$!
for i in $(seq 100); do
    lpstat -r 2>/dev/null | grep -q 'is running' && break
    [ "$i" -eq 100 ] && { cat "$WORK/log/error_log" >&2 || true; fail "cupsd did not start"; }
    sleep 0.1
done

# The dialogue of transfer with fixed entries; the form goes to LPT1.
entries=("Müller" "Hans" "Hauptstraße 1 in Köln" "1234567890" "Sparkasse Köln" "60050101"
    "Rechnung 4711" "vom 1.12.2026" "" "150" "Erika Mustermann" "16.12.2026")
prompts=("NACHNAME" "VORNAME" "EMPFÄNGERADRESSE" "KONTONUMMER" "BEI WELCHER BANK" "BANKLEITZAHL"
    "VERWENDUNGSZWECK ZEILE 1" "VERWENDUNGSZWECK ZEILE 2" "VERWENDUNGSZWECK ZEILE 3" "BETRAG"
    "ABSENDER" "DATUM")
# An empty LPT1 leaves the port to the lookup: the settings in $WORK/config, the devices,
# the CUPS default printer. PROGRAM is transfer unless given.
run_transfer() {
    local lpt1=$1 program=${2:-$transfer} i
    tmux_start "cd $WORK && stty -g > stty-before; XDG_CONFIG_HOME=$WORK/config XDG_STATE_HOME=$WORK/state LPT1=$(printf %q "$lpt1") $program 2> $WORK/said; s=\$?; stty -g > stty-after; (exit \$s)"
    wait_for "RETURN   drücken\? *$"
    send Enter
    for i in "${!prompts[@]}"; do
        wait_for "^${prompts[i]}\? *$"
        send -l "${entries[i]}"
        send Enter
    done
}
# The form as the file route prints it: the bytes every other route must deliver.
run_transfer "$WORK/form.prn"
[ "$(wait_status)" = 0 ] || fail "transfer to a file failed"
form_bytes=$(stat -c %s "$WORK/form.prn")

echo "-- a raw queue to a network printer: LPT1='|lp -d QUEUE -o raw'"
"$build/bin/raw_printer" "$WORK/raw.port" "$WORK/raw.received" &
listener_pid=$!
wait_for_file "$WORK/raw.port" 1 10
lpadmin -p raw -E -v "socket://127.0.0.1:$(cat "$WORK/raw.port")" 2>/dev/null
# The recipes are taken from the README, as a user would copy them.
readme_recipe() {
    grep -F -e "$1" "$source_dir/README.md" | grep -F -e QUEUE | head -1 |
        sed -e "s/^LPT1='\(.*\)' \(\.\/run \)\{0,1\}transfer\$/\1/" -e "s/QUEUE/$2/"
}
raw_recipe=$(readme_recipe "-o raw'" raw)
[ -n "$raw_recipe" ] || fail "no raw recipe in the README"
run_transfer "$raw_recipe"
status=$(wait_status 15)
[ "$status" = 0 ] || fail "raw recipe: transfer ended with $status: $(cat "$WORK/said")"
wait_for_file "$WORK/raw.received" "$form_bytes" 30
cmp "$WORK/form.prn" "$WORK/raw.received" || fail "the printer received other bytes than the file"
grep -q "request id is raw-" "$WORK/said" || fail "lp's answer was not shown: $(cat "$WORK/said")"

echo "-- no port anywhere, and CUPS without a default printer: Device Unavailable at the first print"
if [ -e /dev/lp0 ] || [ -e /dev/usb/lp0 ]; then
    echo "skipped: this machine has a printer device for port 1"
else
    run_transfer ""
    [ "$(wait_status 15)" = 3 ] || fail "no port: not status 3"
    screen | grep -Eq "^Device Unavailable at address [0-9A-F]{4}:[0-9A-F]{4}$" ||
        { screen >&2; fail "no port: no Device Unavailable"; }
    echo "-- the form kept by that run, printed later with the README's command"
    kept=$WORK/state/console/transfer-form-1.txt
    grep -qF "$kept" "$WORK/said" || fail "no port: where the form is kept was not said: $(cat "$WORK/said")"
    later=$(grep -F -e "lp -d QUEUE -o raw ~/.local/state/console/" "$source_dir/README.md" | head -1 |
        sed -e "s/QUEUE/raw/" -e "s|~/.local/state|$WORK/state|")
    [ -n "$later" ] || fail "no command in the README to print a kept form"
    rm -f "$WORK/raw.received"
    (cd "$WORK" && eval "$later") >"$WORK/later-said" 2>&1 || fail "the README's command for a kept form: $(cat "$WORK/later-said")"
    wait_for_file "$WORK/raw.received" "$form_bytes" 30
    cmp "$WORK/form.prn" "$WORK/raw.received" || fail "the kept form, printed later, is not the form"
fi

echo "-- cups-raw:QUEUE, set in the settings file: the form byte for byte"
rm -f "$WORK/raw.received"
echo "LPT1 = cups-raw:raw" >"$WORK/config/console/printers.conf"
run_transfer ""
status=$(wait_status 15)
[ "$status" = 0 ] || fail "cups-raw: transfer ended with $status: $(cat "$WORK/said")"
wait_for_file "$WORK/raw.received" "$form_bytes" 30
cmp "$WORK/form.prn" "$WORK/raw.received" || fail "cups-raw: the printer received other bytes"

echo "-- a bad line in the settings file: named with its file and line, status 1, terminal untouched"
printf '# settings\nLPT1 = cups\nLPT1.offset = 12,5 8\n' >"$WORK/config/console/printers.conf"
tmux_start "cd $WORK && stty -g > stty-before; XDG_CONFIG_HOME=$WORK/config $transfer 2> $WORK/said; s=\$?; stty -g > stty-after; (exit \$s)"
[ "$(wait_status 10)" = 1 ] || fail "bad settings line: not status 1"
grep -q "^transfer: $WORK/config/console/printers.conf:3: LPT1.offset must be two numbers" "$WORK/said" ||
    fail "bad settings line: $(cat "$WORK/said")"
cmp -s "$WORK/stty-before" "$WORK/stty-after" || fail "bad settings line: terminal changed"
shown=$(screen)  # read on its own: a failed read must not look like an empty screen
[ -z "${shown//[[:space:]]/}" ] || { screen >&2; fail "bad settings line: something was shown"; }
rm "$WORK/config/console/printers.conf"

echo "-- the grid recipe through a cups-pdf queue"
cat >"$pdf_settings" <<CONF
Out $WORK/pdf
AnonDirName $WORK/pdf
Spool $WORK/pdf-spool
Grp root
Log $WORK/log
CONF
lpadmin -p "$pdf_queue" -E -v "cups-pdf:/$pdf_queue" -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd 2>/dev/null
grid_recipe=$(readme_recipe "cpi=10" "$pdf_queue")
[ -n "$grid_recipe" ] || fail "no grid recipe in the README"
run_transfer "$grid_recipe"
status=$(wait_status 15)
[ "$status" = 0 ] || fail "grid recipe: transfer ended with $status: $(cat "$WORK/said")"
# texttopdf sets the text in fonts without a map back to Unicode, and cups-pdf's trip
# through PostScript keeps none, so the glyphs are checked by where they stand: the end of
# every word of FILE must lie at its line and column on the 10 cpi, 6 lpi grid, counted
# from LEFT and TOP points.
words_of_file() {
    local LC_ALL=C.UTF-8 line n=0 i
    while IFS= read -r line || [ -n "$line" ]; do
        n=$((n + 1))
        for ((i = 0; i < ${#line}; i++)); do
            [ "${line:i:1}" != " " ] && { [ $((i + 1)) -eq ${#line} ] || [ "${line:i+1:1}" = " " ]; } &&
                echo "$n $((i + 1))"
        done
    done < <(iconv -f CP437 -t UTF-8 "$1" | tr -d '\r')
    return 0
}
# check_pdf_words NAME FILE LEFT TOP [FIRST_LINE]: the newest PDF against the words of FILE,
# from FIRST_LINE (1) on.
check_pdf_words() {
    local name=$1 file=$2 left=$3 top=$4 first=${5:-1} pdf="" i pages
    for i in $(seq 150); do
        pdf=$(find "$WORK/pdf" -name '*.pdf' -size +0 -newer "$WORK/pdf-mark" | head -1)
        [ -n "$pdf" ] && break
        sleep 0.1
    done
    [ -n "$pdf" ] || { grep -iE "cups-pdf|filter|backend|error|job" "$WORK/log/error_log" | grep -v "^d.*Allow" | tail -60 >&2 || true; fail "$name: no PDF appeared"; }
    sleep 0.5  # cups-pdf renames the finished file into place; let it close
    pages=$(pdfinfo "$pdf" | awk '/^Pages:/ {print $2}')
    [ "$pages" = 1 ] || fail "$name: the PDF has $pages pages"
    words_of_file "$file" | awk -v first="$first" '$1 >= first' | sort -u >"$WORK/expected-words"
    pdftotext -bbox "$pdf" - | sed -n 's/.*<word xMin="[^"]*" yMin="[^"]*" xMax="\([^"]*\)" yMax="\([^"]*\)">.*/\1 \2/p' |
        awk -v left="$left" -v top="$top" '{ printf "%d %d\n", int(($2 - top) / 12 + 0.5), int(($1 - left) / 7.2 + 0.5) }' |
        sort -u >"$WORK/pdf-words-all"
    awk -v first="$first" '$1 >= first' "$WORK/pdf-words-all" >"$WORK/pdf-words"
    if ! cmp -s "$WORK/expected-words" "$WORK/pdf-words"; then
        diff "$WORK/expected-words" "$WORK/pdf-words" >&2 || true
        fail "$name: the PDF's words do not stand at the form's lines and columns"
    fi
    rm -f "$pdf"
    echo "$name: the PDF shows $(wc -l <"$WORK/expected-words") words at their lines and columns"
}
touch -d '1 minute ago' "$WORK/pdf-mark"
check_pdf_words "grid recipe" "$WORK/form.prn" 36 36

echo "-- the default CUPS printer with no set-up but an offset: the form on the grid"
lpadmin -d "$pdf_queue"
# Two offsets, so that a sign or unit error shows: 12.7 mm is 36 points, 25.4 mm 72,
# 8.5 mm 24.
for offset in "12.7 12.7:36:36" "25.4 8.5:72:24"; do
    printf '# the offset of the default printer\nLPT1.offset = %s\n' "${offset%%:*}" \
        >"$WORK/config/console/printers.conf"
    touch "$WORK/pdf-mark"
    run_transfer ""
    status=$(wait_status 15)
    [ "$status" = 0 ] || fail "default printer: transfer ended with $status: $(cat "$WORK/said")"
    points=${offset#*:}
    check_pdf_words "default printer, offset ${offset%%:*}" "$WORK/form.prn" "${points%%:*}" "${points#*:}"
done

echo "-- transfer --test-page to the default printer: every field's pattern at its place"
tmux_start "cd $WORK && LPT1=$WORK/test-page.prn $transfer --test-page"
[ "$(wait_status 10)" = 0 ] && [ -s "$WORK/test-page.prn" ] || fail "no test page in a file"
touch "$WORK/pdf-mark"
tmux_start "cd $WORK && XDG_CONFIG_HOME=$WORK/config $transfer --test-page 2> $WORK/said"
status=$(wait_status 15)
[ "$status" = 0 ] || fail "test page: transfer ended with $status: $(cat "$WORK/said")"
# The fields are checked on lines 2 to 18; on line 1, the mark in the first two cells (the
# words of the offset line, in a font without a map back to Unicode, may be split).
sed -i '1s/.*/\r/' "$WORK/test-page.prn"
touch "$WORK/pdf-words"
check_pdf_words "test page" "$WORK/test-page.prn" 72 24 2
grep -qx "1 2" "$WORK/pdf-words-all" || fail "test page: no mark in the first cells"

echo "-- failures: each reported, status 3, the terminal restored, the command heard afterwards"
failure_cases=(
    "|lp -d no-such-queue -o raw" "Device Fault" "does not exist"
    "|cat > /dev/null; echo 'lp: queue paused' >&2; exit 1" "Device Fault" "queue paused"
    "|no-such-lp-command -d raw" "Device Unavailable" "not found"
)
for ((k = 0; k < ${#failure_cases[@]}; k += 3)); do
    run_transfer "${failure_cases[k]}"
    status=$(wait_status 15)
    [ "$status" = 3 ] || fail "'${failure_cases[k]}': status $status"
    screen | grep -Eq "^${failure_cases[k + 1]} at address [0-9A-F]{4}:[0-9A-F]{4}$" ||
        { screen >&2; fail "'${failure_cases[k]}': no report '${failure_cases[k + 1]}'"; }
    cmp -s "$WORK/stty-before" "$WORK/stty-after" || fail "'${failure_cases[k]}': terminal not restored"
    grep -q "${failure_cases[k + 2]}" "$WORK/said" ||
        fail "'${failure_cases[k]}': its message is missing: $(cat "$WORK/said")"
done
if [ -n "$windows_bin" ]; then
    echo "-- the Windows programs under Wine: the spooler's printers are the CUPS server's queues"
    export WINEPREFIX=$WORK/wineprefix WINEDEBUG=-all
    wineboot -i >/dev/null 2>&1 || true
    app_data=$(winepath -u "$(wine cmd /c echo %APPDATA% </dev/null | tr -d '\r')")
    mkdir -p "$app_data/console"
    rm -f "$WORK/config/console/printers.conf"
    windows_transfer="wine $windows_bin/transfer.exe"
    # run_windows_transfer NAME LPT1: a whole dialogue that must end well.
    run_windows_transfer() {
        run_transfer "$2" "$windows_transfer"
        status=$(wait_status 30)
        [ "$status" = 0 ] || fail "$1: transfer.exe ended with $status: $(cat "$WORK/said")"
    }

    rm -f "$WORK/raw.received"
    run_windows_transfer "spool-raw:QUEUE" "spool-raw:raw"
    wait_for_file "$WORK/raw.received" "$form_bytes" 30
    cmp "$WORK/form.prn" "$WORK/raw.received" || fail "spool-raw: the printer received other bytes"
    echo "spool-raw:QUEUE: the form byte for byte"

    touch "$WORK/pdf-mark"
    run_windows_transfer "spool:QUEUE" "spool:$pdf_queue"
    check_pdf_words "spool:QUEUE, default offset" "$WORK/form.prn" 36 36

    # Nothing set for port 1 but the offset: the default printer, drawn at that offset.
    printf 'LPT1.offset = 25.4 8.5\n' >"$app_data/console/printers.conf"
    touch "$WORK/pdf-mark"
    run_windows_transfer "the default printer" ""
    check_pdf_words "default printer, offset 25.4 8.5" "$WORK/form.prn" 72 24

    touch "$WORK/pdf-mark"
    tmux_start "cd $WORK && $windows_transfer --test-page 2> $WORK/said"
    status=$(wait_status 30)
    [ "$status" = 0 ] || fail "test page: transfer.exe ended with $status: $(cat "$WORK/said")"
    check_pdf_words "test page" "$WORK/test-page.prn" 72 24 2

    # A queue that takes no more jobs: the spooler refuses the form once it is handed over.
    cupsreject raw
    run_transfer "spool-raw:raw" "$windows_transfer"
    status=$(wait_status 30)
    cupsaccept raw
    [ "$status" = 3 ] || fail "a queue refusing jobs: transfer.exe ended with $status"
    screen | grep -q "^Device Fault at address" || { screen >&2; fail "a queue refusing jobs: no Device Fault"; }
fi
echo "CUPS checks passed"
