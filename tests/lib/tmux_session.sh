# Shell helpers that run a program in a detached tmux terminal of its own (80x25) and read
# its screen back, polling against a deadline. Set TMUX_SOCKET and WORK before use.
# shellcheck shell=bash

fail() {
    echo "${0##*/}: $*" >&2
    exit 1
}

# Starts COMMAND; its exit status lands in $WORK/status.
tmux_start() {
    tmux_stop
    rm -f "$WORK/status"
    tmux -L "$TMUX_SOCKET" -f /dev/null new-session -d -x 80 -y 25 \
        "TERM=xterm-256color $1; echo \$? > $WORK/status.tmp; mv $WORK/status.tmp $WORK/status; sleep 600"
}
# Ends the session and waits (up to 5 s) until its server is gone: a server still going away
# keeps its socket, and a session started on it then dies with it.
tmux_stop() {
    local pid i
    pid=$(tmux -L "$TMUX_SOCKET" display -p '#{pid}' 2>/dev/null) || return 0
    tmux -L "$TMUX_SOCKET" kill-server 2>/dev/null || true
    for i in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.05
    done
}
# A screen that cannot be read fails the check: its nothing would pass for an empty screen.
screen() { tmux -L "$TMUX_SOCKET" capture-pane -p || fail "cannot read the screen (tmux capture-pane)"; }
send() { tmux -L "$TMUX_SOCKET" send-keys "$@"; }
# Polls the screen until it holds PATTERN (extended regex), for up to SECONDS (10).
wait_for() {
    local i
    for i in $(seq $((${2:-10} * 20))); do
        screen | grep -Eq -- "$1" && return 0
        sleep 0.05
    done
    screen >&2
    fail "timed out waiting for: $1"
}
# Polls until the screen holds at least COUNT lines matching PATTERN.
wait_for_count() {
    local i
    for i in $(seq 200); do
        [ "$(screen | grep -Ec -- "$1")" -ge "$2" ] && return 0
        sleep 0.05
    done
    screen >&2
    fail "timed out waiting for $2 lines of: $1"
}
# The program's exit status, once it has ended (waits up to SECONDS, 10).
wait_status() {
    local i
    for i in $(seq $((${1:-10} * 20))); do
        if [ -f "$WORK/status" ]; then
            cat "$WORK/status"
            return 0
        fi
        sleep 0.05
    done
    fail "the program did not end"
}
# Polls until FILE exists and holds at least BYTES bytes, for up to SECONDS (30).
wait_for_file() {
    local i
    for i in $(seq $((${3:-30} * 20))); do
        [ -f "$1" ] && [ "$(stat -c %s "$1")" -ge "$2" ] && return 0
        sleep 0.05
    done
    fail "timed out waiting for $2 bytes in $1"
}
