#!/bin/sh
# The program's window shows under every address-space limit a plain Qt 6
# window shows under: each limit is tried several times, since a start that
# runs out of room fails only now and then (a thread that cannot start, a
# GLib thread that recurses on a failed allocation), with the desktop's GTK
# platform theme, which loads GLib, and on a session bus, where Qt's
# accessibility bridge starts its D-Bus thread.
# Usage: desktop_start_under_limit.sh PROGRAM PLAIN_WINDOW
set -eu
program=$1
plain=$2
here=$(cd "$(dirname "$0")" && pwd)
export QT_QPA_PLATFORMTHEME=gtk3
# The theme is looked for, not assumed: without it the test proves less.
if ! ls /usr/lib/*/qt6/plugins/platformthemes/libqgtk3.so >/dev/null 2>&1; then
    echo "note: qt6-gtk-platformtheme is not installed; starting without the GTK theme" >&2
fi
starts=${STARTS_PER_LIMIT:-4}
failures=0
outcome_file=$(mktemp)
trap 'rm -f "$outcome_file"' EXIT
run() {
    if command -v dbus-run-session >/dev/null 2>&1; then
        dbus-run-session -- "$here/start_under_limit.sh" as "$@" "$outcome_file" >/dev/null 2>&1
    else
        "$here/start_under_limit.sh" as "$@" "$outcome_file" >/dev/null 2>&1
    fi
    cat "$outcome_file"
}
for limit in ${LIMITS_MIB:-250 300 330}; do
    plain_outcome=$(run "$limit" "$plain")
    echo "limit $limit MiB: plain window: $plain_outcome"
    case "$plain_outcome" in
        shown*) ;;
        *) echo "  a plain window does not show under $limit MiB here: nothing to compare"; continue ;;
    esac
    start=1
    while [ "$start" -le "$starts" ]; do
        outcome=$(run "$limit" "$program")
        echo "  start $start: $outcome"
        case "$outcome" in
            shown*) ;;
            *) failures=$((failures + 1)) ;;
        esac
        start=$((start + 1))
    done
done
if [ "$failures" -ne 0 ]; then
    echo "FAIL: $failures start(s) without the window" >&2
    exit 1
fi
