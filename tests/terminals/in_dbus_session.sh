#!/usr/bin/env bash
# in_dbus_session.sh COMMAND [ARGUMENT...]: runs COMMAND in a D-Bus session bus of its own, as
# a desktop session would, for the programs that need one (gnome-terminal asks D-Bus to start
# its server; Orca and the accessibility bus live on it).
#
# The session's settings, sockets and caches are in SESSION_DIR (default: ./session), never in
# the user's home. The services D-Bus starts get the display and these folders
# (dbus-update-activation-environment), or gnome-terminal-server has no display. The bus and
# everything it started end with COMMAND.
set -euo pipefail
session=${SESSION_DIR:-$PWD/session}
mkdir -p "$session/config" "$session/data" "$session/cache" "$session/runtime"
chmod 700 "$session/runtime"
export XDG_CONFIG_HOME=$session/config XDG_DATA_HOME=$session/data XDG_CACHE_HOME=$session/cache
export XDG_RUNTIME_DIR=$session/runtime
# gnome-terminal-server refuses a locale that is not UTF-8; the programs themselves do not
# look at the locale.
export LANG=C.UTF-8
unset LC_ALL
exec dbus-run-session -- bash -c '
    dbus-update-activation-environment DISPLAY XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME \
        XDG_RUNTIME_DIR LANG ${SESSION_ENVIRONMENT:-}
    exec "$@"' in_dbus_session "$@"
