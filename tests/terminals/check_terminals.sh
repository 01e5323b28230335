#!/usr/bin/env bash
# check_terminals.sh BIN_DIR: the keys of real terminal emulators, typed as X key events.
#
# Each terminal runs under an X server of its own (Xvfb, German layout) and in it the console
# probe's "keys" scenario, which writes every key code the program receives to a file. The
# keys are typed with xdotool through XTEST, as a keyboard types them (the keypad by its key
# codes, so that Num Lock decides what it is), each followed by a marker key, so that what a
# key gave, nothing or several codes, stands between two markers. A key a terminal keeps for
# itself or cannot send is named in the table of exceptions with the reason.
set -euo pipefail
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
cell_colours=$here/cell_colours.py
probe=$bin/console_probe
[ -x "$probe" ] || { echo "FAIL: no console probe at $probe" >&2; exit 1; }
work=$(mktemp -d)
xvfb_pid=
terminal_pid=
cleanup() {
    set +e
    [ -n "$terminal_pid" ] && kill "$terminal_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/qterminal-config/qterminal.org"
printf '[General]\nfontFamily=Monospace\nfontSize=10\nAskOnExit=false\nMenuVisible=false\n\n[MainWindow]\nfixedSize=@Size(900 560)\nsize=@Size(900 560)\n' \
    >"$work/qterminal-config/qterminal.org/qterminal.ini"

# A busy machine starts a terminal slowly (kitty and alacritty draw with software OpenGL):
# the bounds are there to end a run whose terminal never shows, not to time anything.
readonly start_bound_s=120
readonly key_bound_s=30

# The terminals: name, command line (the program follows; "-e+": the terminal takes the
# program and its arguments as one string), window class.
terminals=(
    "xterm|xterm -geometry 80x25+0+0 -e|XTerm"
    "urxvt|urxvt -geometry 80x25+0+0 -e|URxvt"
    "st|stterm -g 80x25+0+0 -e|st-256color"
    "mlterm|mlterm -g 80x25+0+0 -e|mlterm"
    "lxterminal|lxterminal --geometry=80x25 -e|Lxterminal"
    "kitty|kitty -o initial_window_width=82c -o initial_window_height=26c|kitty"
    "alacritty|alacritty -o window.dimensions.columns=80 -o window.dimensions.lines=25 -e|Alacritty"
    "xfce4-terminal|xfce4-terminal --disable-server --geometry=80x25 -x|Xfce4-terminal"
    # qterminal's own window is 58 x 17, too small: it gets a larger one and no questions.
    "qterminal|env XDG_CONFIG_HOME=$work/qterminal-config qterminal -e+|qterminal"
    "konsole|konsole --nofork -e|konsole"
    # gnome-terminal hands the program to a server that D-Bus starts; --wait keeps the
    # command until the program ends.
    "gnome-terminal|$here/in_dbus_session.sh gnome-terminal --wait --geometry=80x25 --|Gnome-terminal"
)

# The keys: what xdotool types (a number is a key code: the keypad, Num Lock), and the code
# the line editor must receive (-1 refused with the bell; "none": nothing arrives);
# "numlock-on" and "numlock-off" set the lock (numlockx).
keys=(
    "Home 11" "End 14" "Left 29" "Right 28" "Up 30" "Down 31" "Insert 18" "Delete 127"
    "BackSpace 8" "Return 13" "Tab 9" "Escape 27"
    "ctrl+Left 2" "ctrl+Right 6" "ctrl+Home 12" "ctrl+End 5" "ctrl+Next 1"
    "shift+Left 29" "shift+Right 28" "shift+Up 30" "shift+Down 31" "shift+Home 11"
    "shift+End 14"
    # The German layout's letters and AltGr's characters, code page 437; the euro sign is not
    # in it.
    "adiaeresis 132" "odiaeresis 148" "udiaeresis 129" "shift+adiaeresis 142"
    "shift+odiaeresis 153" "shift+udiaeresis 154" "ssharp 225" "at 64" "backslash 92" "bar 124" "braceleft 123"
    "EuroSign -1"
    # The keypad with Num Lock off: the cursor block; Enter and the operators.
    "79 11" "87 14" "83 29" "85 28" "80 30" "88 31" "90 18" "91 127" "104 13" "86 43"
    "82 45" "63 42" "106 47"
    # The middle key (5): no key of the editor's, refused whole (qterminal sends ESC [ O E).
    "84 -1"
    # Num Lock on: the digits and the German keypad's separator, a comma.
    "numlock-on"
    "79 55" "80 56" "81 57" "83 52" "84 53" "85 54" "87 49" "88 50" "89 51" "90 48" "91 44"
    "104 13"
    "numlock-off"
)

# What a terminal does otherwise, and why: terminal, key, what arrives.
exceptions=(
    "st|ctrl+Home|11|st sends Ctrl+Home as plain Home (CSI 1~) in every mode"
    "lxterminal|ctrl+Next|none|VTE keeps Ctrl+PgDn to switch tabs"
    "lxterminal|shift+Home|none|VTE keeps Shift+Home to scroll its history"
    "lxterminal|shift+End|none|VTE keeps Shift+End to scroll its history"
    "alacritty|shift+Home|none|alacritty keeps Shift+Home to scroll its history"
    "alacritty|shift+End|none|alacritty keeps Shift+End to scroll its history"
    "alacritty|104|10|alacritty sends a line feed for the keypad's Enter, refused as Ctrl+J"
    "alacritty|84|any|alacritty sends nothing or a 5 for the keypad's middle key with Num Lock off, from run to run"
    "xfce4-terminal|shift+Home|none|VTE keeps Shift+Home to scroll its history"
    "xfce4-terminal|shift+End|none|VTE keeps Shift+End to scroll its history"
    "gnome-terminal|shift+Home|none|VTE keeps Shift+Home to scroll its history"
    "gnome-terminal|shift+End|none|VTE keeps Shift+End to scroll its history"
    "konsole|shift+Left|none|konsole keeps Shift+Left to scroll its history"
    "konsole|shift+Right|none|konsole keeps Shift+Right to scroll its history"
    "konsole|shift+Up|none|konsole keeps Shift+Up to scroll its history"
    "konsole|shift+Down|none|konsole keeps Shift+Down to scroll its history"
    "konsole|shift+Home|none|konsole keeps Shift+Home to scroll its history"
    "konsole|shift+End|none|konsole keeps Shift+End to scroll its history"
    "qterminal|shift+Left|none|qterminal keeps Shift+Left to scroll its history"
    "qterminal|shift+Right|none|qterminal keeps Shift+Right to scroll its history"
    "qterminal|shift+Up|none|qterminal keeps Shift+Up to scroll its history"
    "qterminal|shift+Down|none|qterminal keeps Shift+Down to scroll its history"
    "qterminal|shift+Home|none|qterminal keeps Shift+Home to scroll its history"
    "qterminal|shift+End|none|qterminal keeps Shift+End to scroll its history"
)

# transfer, typed in each terminal: the form's entries edited with the cursor block, the
# keypad and insert mode, umlauts, Shift and Ctrl keys, and the printed bytes compared with
# what the same keys give in tmux. Each key as xdotool types it, then (after ':') as tmux
# does, if that differs: a key name, or literal text; "77:" is Num Lock, which tmux lacks.
transfer_entries=(
    ""  # the start screen
    "M x l l e r 83:Left 83:Left 83:Left 83:Left 83:Left Delete:DC 90:IC udiaeresis:ü End
     exclam:! BackSpace:BSpace"
    "H a n s minus:- P e t e r Left Left Left Left Left Left ctrl+End:C-End"
    "H a u p t s t r a ssharp:ß e space:Space 1 X shift+Left:S-Left Delete:DC Home"
    "77: 87:1 88:2 89:3 83:4 84:5 85:6 79:7 80:8 81:9 90:0 77:"
    "S p a r k a s s e 86:+ 82:- ctrl+Home:C-Home"
    "6 0 0 5 0 1 0 1"
    "R e c h n u n g space:Space 4 7 1 1 Insert:IC shift+Home:S-Home"
    "" ""
    "1 5 0"
    "E r i k a Tab M shift+adiaeresis:Ä"
    "1 6 period:. 1 2 period:. 2 0 2 6"
)

expected_for() {  # TERMINAL KEY CODE
    local exception
    for exception in "${exceptions[@]}"; do
        IFS='|' read -r who key code _ <<<"$exception"
        if [ "$who" = "$1" ] && [ "$key" = "$2" ]; then
            echo "$code"
            return
        fi
    done
    echo "$3"
}

# Runs PROGRAM ARGUMENTS... in the terminal started by COMMAND: after it as they are, or, for
# a terminal that takes one string ("-e+"), quoted into one.
run_in() {  # COMMAND PROGRAM ARGUMENTS...
    local command=$1
    shift
    if [[ $command == *" -e+" ]]; then
        # The string such a terminal splits is the path of a script that runs the program.
        printf '#!/bin/bash\nexec %s\n' "$(printf '%q ' "$@")" >"$PWD/in-terminal.sh"
        chmod +x "$PWD/in-terminal.sh"
        # shellcheck disable=SC2086
        exec ${command%+} "$PWD/in-terminal.sh"
    fi
    # shellcheck disable=SC2086
    exec $command "$@"
}

# Waits until COMMAND succeeds, looking every 20 ms; false after BOUND seconds.
wait_until() {  # BOUND COMMAND...
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.02
    done
}

# Whether process PID has ended; whether FILE passes `test FLAG` (a started program's sign)
# or the process has ended first.
gone() { ! kill -0 "$1" 2>/dev/null; }
there_or_gone() { test "$1" "$2" || gone "$3"; }  # FLAG FILE PID

line_count() { if [ -f keys ]; then wc -l <keys; else echo 0; fi; }
has_lines() { [ "$(line_count)" -ge "$1" ]; }
# The marker (x, 120) has come after line N.
marker_after() { [ "$(tail -n 1 keys 2>/dev/null)" = 120 ] && [ "$(line_count)" -gt "$1" ]; }

# What a key gave: the codes since line FROM up to the marker (x, 120) that followed it.
codes_after() {
    local from=$1 codes
    codes=$(tail -n +"$((from + 1))" keys | head -n -1 | tr '\n' ' ')
    codes=${codes% }
    echo "${codes:-none}"
}

# xdotool's half of each token, and tmux's. A Shift key terminal NAME keeps for itself is
# typed without Shift, as the README tells its users: the keys are aliases.
xdotool_keys() {  # ENTRY [NAME]
    local t key
    for t in $1; do
        key=${t%%:*}
        if [ -n "${2:-}" ] && [[ $key == shift+* ]] && [ "$(expected_for "$2" "$key" kept)" = none ]; then
            key=${key#shift+}
        fi
        printf '%s ' "$key"
    done
}
tmux_key() { case $1 in *:*) printf '%s' "${1#*:}" ;; *) printf '%s' "$1" ;; esac; }

# Whether the program whose shell wrote the file "pid" has put its terminal in raw mode:
# keys typed before then would go through the terminal's line editing.
in_raw_mode() {
    local tty
    [ -s pid ] && tty=$(readlink "/proc/$(cat pid)/fd/0" 2>/dev/null) &&
        stty -F "$tty" -a 2>/dev/null | grep -q -- '-icanon'
}
wait_for_raw_mode() { wait_until "$start_bound_s" in_raw_mode; }
wait_for_status() { wait_until $((key_bound_s * 4)) test -s status; }

# transfer's run in tmux: the form it prints is what every terminal must print.
readonly run_transfer='echo $$ >pid; "$0"; echo $? >status'
transfer_in_tmux() {
    local dir=$work/tmux socket=terminals-check-$$ entry token key
    mkdir -p "$dir"
    cd "$dir"
    tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 \
        "LPT1=$dir/form.prn sh -c '$run_transfer' '$bin/transfer'"
    wait_for_raw_mode || { tmux -L "$socket" kill-server; echo "transfer did not start in tmux" >&2; return 1; }
    for entry in "${transfer_entries[@]}"; do
        for token in $entry Return:Enter; do
            key=$(tmux_key "$token")
            [ -z "$key" ] && continue
            if [ ${#key} -gt 1 ] && [[ $key =~ ^[A-Za-z-]+$ ]]; then
                tmux -L "$socket" send-keys "$key"
            else
                tmux -L "$socket" send-keys -l "$key"
            fi
        done
    done
    wait_for_status || { tmux -L "$socket" kill-server; echo "transfer did not end in tmux" >&2; return 1; }
    tmux -L "$socket" kill-server 2>/dev/null || true  # gone with the program's end
    [ "$(cat status)" = 0 ] || { echo "transfer ended with status $(cat status) in tmux" >&2; return 1; }
    cd "$work"
}

# transfer's run in the terminal NAME (its command line COMMAND), on the X server started.
transfer_in_terminal() {
    local name=$1 command=$2 dir=$work/$1/transfer entry pid
    mkdir -p "$dir"
    cd "$dir"
    # shellcheck disable=SC2086
    LPT1=$dir/form.prn LIBGL_ALWAYS_SOFTWARE=1 run_in "$command" sh -c "$run_transfer" "$bin/transfer" \
        >terminal.log 2>&1 &
    pid=$!
    if ! wait_for_raw_mode; then
        kill "$pid" 2>/dev/null || true
        failures+=("$name: transfer did not start: $(tail -n 5 terminal.log | tr '\n' ' ')")
        return
    fi
    focus_terminal "$name" "$3" || { kill "$pid" 2>/dev/null; return; }
    for entry in "${transfer_entries[@]}"; do
        # shellcheck disable=SC2046
        xdotool key --delay 20 $(xdotool_keys "$entry Return" "$name")
    done
    if ! wait_for_status; then
        kill "$pid" 2>/dev/null || true
        failures+=("$name: transfer did not end")
        return
    fi
    wait "$pid" 2>/dev/null || true
    if [ "$(cat status)" != 0 ]; then
        failures+=("$name: transfer ended with status $(cat status)")
    elif ! cmp -s form.prn "$work/tmux/form.prn"; then
        failures+=("$name: transfer printed other bytes than in tmux (<: here, >: in tmux):
$(diff <(cat -A form.prn) <(cat -A "$work/tmux/form.prn") || true)")
    fi
    cd "$work"
}

# Gives the window of class CLASS the input focus and the pointer: some terminals track the
# modifiers only while they know they are focused, and without a window manager nothing tells
# them.
focus_terminal() {
    local window
    window=$(timeout "$start_bound_s" xdotool search --sync --onlyvisible --class "^$2\$" |
        head -n 1) || true
    if [ -z "$window" ]; then
        failures+=("$1: no window of class $2")
        return 1
    fi
    xdotool windowfocus --sync "$window"
    xdotool mousemove --window "$window" 20 20
}

start_x_server() {
    exec 3>"$work/display"
    # Without -noreset the server resets when its last client leaves, and the layout with it.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    if ! wait_until "$start_bound_s" there_or_gone -s "$work/display" "$xvfb_pid" || [ ! -s "$work/display" ]; then
        echo "Xvfb did not start: $(tail -n 5 "$work/xvfb.log")" >&2
        return 1
    fi
    export DISPLAY=":$(cat "$work/display")"
    setxkbmap de
    # xdotool types a character the layout lacks by remapping a spare key, which is no
    # keyboard's way: the German layout must be there.
    local keymap
    keymap=$(xmodmap -pke)
    grep -q '= adiaeresis Adiaeresis' <<<"$keymap" || { echo "setxkbmap de did not take" >&2; return 1; }
}

stop_x_server() {
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
}

failures=()
checked=0
echo "-- transfer in tmux"
transfer_in_tmux
for terminal in "${terminals[@]}"; do
    IFS='|' read -r name command class <<<"$terminal"
    # ONLY=NAME checks one terminal, while mending it.
    [ -n "${ONLY:-}" ] && [ "$ONLY" != "$name" ] && continue
    echo "-- $name"
    checked=$((checked + 1))
    dir=$work/$name
    mkdir -p "$dir"
    cd "$dir"
    if ! start_x_server; then
        failures+=("$name: no X server with the German layout")
        stop_x_server
        continue
    fi
    # kitty and alacritty need OpenGL, which Xvfb offers only in software.
    # shellcheck disable=SC2086
    LIBGL_ALWAYS_SOFTWARE=1 run_in "$command" "$probe" keys >"$dir/terminal.log" 2>&1 &
    terminal_pid=$!
    if ! wait_until "$start_bound_s" there_or_gone -e ready "$terminal_pid" || [ ! -e ready ]; then
        failures+=("$name: did not start the program: $(tail -n 5 "$dir/terminal.log" | tr '\n' ' ')")
        stop_x_server
        continue
    fi
    if ! focus_terminal "$name" "$class"; then
        kill "$terminal_pid" 2>/dev/null || true
        terminal_pid=
        stop_x_server
        continue
    fi
    for entry in "${keys[@]}"; do
        read -r key code <<<"$entry"
        if [[ $key == numlock-* ]]; then
            numlockx "${key#numlock-}"
            numlockx status | grep -q "is ${key#numlock-}\$" || failures+=("$name: numlockx $key did not take")
            continue
        fi
        expected=$(expected_for "$name" "$key" "$code")
        before=$(line_count)
        xdotool key "$key"
        # A key that gives something is awaited before the marker follows, so that a lone
        # Esc is not taken for Alt with the marker.
        if [ "$expected" != none ] && [ "$expected" != any ]; then
            wait_until "$key_bound_s" has_lines $((before + 1)) || true
        fi
        xdotool key x
        wait_until "$key_bound_s" marker_after "$before" || true
        got=$(codes_after "$before")
        if [ "$expected" != any ] && [ "$got" != "$expected" ]; then
            failures+=("$name: $key gave $got, expected $expected")
            echo "   $key: $got (expected $expected)"
        fi
    done
    xdotool key ctrl+c
    if ! wait_until "$key_bound_s" gone "$terminal_pid"; then
        failures+=("$name: the program did not end at Ctrl+C")
        kill "$terminal_pid" 2>/dev/null || true
    fi
    wait "$terminal_pid" 2>/dev/null || true
    terminal_pid=
    [ "$(tail -n 1 keys)" = 3 ] || failures+=("$name: Ctrl+C did not arrive as the break key")
    transfer_in_terminal "$name" "$command" "$class"
    stop_x_server
    cd "$work"
done

# The look where a fault was seen: xterm with a white background of its own, the program's
# blanks must be black (its colours), under GNU screen and tmux with their default settings
# (screen erases in its own colours, not the current background), and a window made too
# small must show the short notice in place of the screen until it is large enough again.
# Screenshots by xwd, each cell's colour read in the middle of the cell (cell_colours.py).
shot_light_cells() {  # WINDOW FIRST_ROW LAST_ROW: "LIGHT of CELLS" among columns 2 to 78
    xwd -id "$1" -out shot.xwd 2>/dev/null && python3 "$cell_colours" shot.xwd "$2" "$3" 2 78
}
rows_are() {  # WINDOW FIRST_ROW LAST_ROW dark|light: every cell of those rows
    local light _ cells
    read -r light _ cells < <(shot_light_cells "$1" "$2" "$3") || return 1
    if [ "$4" = dark ]; then [ "$light" = 0 ]; else [ "$light" = "$cells" ]; fi
}
look_in() {  # NAME COMMAND...: the probe's screen scenario, run by COMMAND inside xterm
    local name=$1 window pid
    shift
    echo "-- the look in $name"
    mkdir -p "$work/look-$name"
    cd "$work/look-$name"
    HOME=$PWD xterm -bg white -fg black -geometry 80x25+0+0 -e "$@" \
        sh -c "echo \$\$ >pid; exec '$probe' screen" >terminal.log 2>&1 &
    pid=$!
    if ! wait_for_raw_mode; then
        failures+=("$name: the program did not start: $(tail -n 3 terminal.log | tr '\n' ' ')")
        kill "$pid" 2>/dev/null || true
        return
    fi
    window=$(timeout "$start_bound_s" xdotool search --sync --onlyvisible --class '^XTerm$' | head -n 1) || true
    if [ -z "$window" ]; then
        failures+=("$name: no xterm window")
    elif ! wait_until "$key_bound_s" rows_are "$window" 12 23 dark; then
        failures+=("$name: blank cells in the terminal's own colours: $(shot_light_cells "$window" 12 23) cells of rows 12 to 23 are light")
    elif [ "$name" = xterm ]; then
        # 60 columns by 18 rows: too small for 80 x 24.
        xdotool windowsize --sync "$window" 366 240
        wait_until "$key_bound_s" rows_are "$window" 2 17 light ||
            failures+=("xterm: no notice in place of the screen when made too small")
        xdotool windowsize --sync "$window" 486 331
        wait_until "$key_bound_s" rows_are "$window" 12 23 dark ||
            failures+=("xterm: the screen did not come back once the window was large enough")
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    cd "$work"
}
if [ -z "${ONLY:-}" ] || [ "$ONLY" = look ]; then
    if start_x_server; then
        look_in xterm
        look_in screen screen
        look_in tmux tmux -L "look-$$" -f /dev/null new-session
        tmux -L "look-$$" kill-server 2>/dev/null || true
        stop_x_server
    else
        failures+=("look: no X server")
    fi
fi

if [ ${#failures[@]} -gt 0 ]; then
    printf 'FAIL: %s\n' "${failures[@]}" >&2
    exit 1
fi
echo "every key as expected, with Num Lock off and on, in $checked of the ${#terminals[@]} terminals"
echo "named apart:"
printf '  %s\n' "${exceptions[@]}" | sed 's/|/: /; s/|/ gives /; s/|/ (/; s/$/)/'
