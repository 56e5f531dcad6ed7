#!/bin/sh
# Runs a command on an X server of its own. Xvfb picks a free display itself
# and names it only once it accepts connections (-displayfd), so the command
# never meets a display that another server holds or has not opened yet, as
# can happen with xvfb-run -a.
# Usage: with-xvfb.sh COMMAND [ARG...]
# XVFB_SCREEN gives the screen's size and depth (1024x768x24 unless set).
# -noreset: by default the server resets each time its last client leaves, and
# a client that connects just then is turned away; the desktop tests end the
# program and then start a window manager, and under a loaded test run openbox
# was once refused the display that way.
set -eu
dir=$(mktemp -d)
xvfb=
trap '[ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true; rm -rf "$dir"' EXIT
Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1024x768x24}" -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log" &
xvfb=$!
tries=0
until [ -s "$dir/display" ]; do
    if ! kill -0 "$xvfb" 2>/dev/null || [ "$tries" -gt 300 ]; then
        echo "with-xvfb: Xvfb did not start" >&2
        cat "$dir/log" >&2
        exit 1
    fi
    tries=$((tries + 1))
    sleep 0.1
done
display=$(head -n 1 "$dir/display")
status=0
DISPLAY=":$display" "$@" || status=$?
if [ "$status" -ne 0 ] && ! kill -0 "$xvfb" 2>/dev/null; then
    echo "with-xvfb: Xvfb ended during the command; it said:" >&2
    cat "$dir/log" >&2
fi
exit "$status"
