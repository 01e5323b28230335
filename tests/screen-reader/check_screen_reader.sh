#!/usr/bin/env bash
# check_screen_reader.sh BIN_DIR SITE_DIR: Orca, the GNOME screen reader, listening to a game
# of guess on the page in Chromium and in gnome-terminal, at a user's pace (listen.py).
#
# Everything runs in a folder of the run's own: the home, the D-Bus session with its
# settings and sockets, Orca's and speech-dispatcher's settings, and the logs, which stay
# there when the check fails (KEEP=1 keeps them in any case).
set -euo pipefail
bin=$(cd "$1" && pwd)
site=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
for program in guess; do
    [ -x "$bin/$program" ] || { echo "FAIL: no $program in $bin" >&2; exit 1; }
done
[ -f "$site/guess.html" ] || { echo "FAIL: no web site in $site" >&2; exit 1; }
work=$(mktemp -d)
mkdir -p "$work/home"
status=0
# The toolkits give their accessibility to the screen reader only when asked to.
HOME=$work/home GTK_MODULES=gail:atk-bridge NO_AT_BRIDGE=0 ACCESSIBILITY_ENABLED=1 \
    SESSION_ENVIRONMENT="HOME GTK_MODULES NO_AT_BRIDGE ACCESSIBILITY_ENABLED" SESSION_DIR=$work/session \
    "$here/../terminals/in_dbus_session.sh" python3 "$here/listen.py" "$bin" "$site" "$work/run" \
    >"$work/session.log" 2>&1 || status=$?
# The session's own chatter (D-Bus, portals) goes to the log; the check's lines are shown.
grep -E '^(--|   |FAIL|every line|[ 0-9.]+ )' "$work/session.log" || true
# A failure the check did not put into words (a tool that failed, say) shows its end.
if [ "$status" -ne 0 ] && ! grep -q '^FAIL' "$work/session.log"; then
    echo "FAIL: the check ended with status $status:"
    tail -n 20 "$work/session.log"
fi
if [ "$status" -ne 0 ] || [ -n "${KEEP:-}" ]; then
    echo "the run's logs are in $work/run (Orca's: orca-debug.log; the voice's: speech.log)"
else
    rm -rf "$work"
fi
exit "$status"
