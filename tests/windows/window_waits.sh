# shellcheck shell=sh
# Sourced by the scripts that drive a window on an X server of their own: waits
# with a deadline, and windows found and focused by name. The sourcing script
# gives say().

# A guard against waiting for ever, not a measure: some of the commands start
# a Wine program, which takes seconds of its own.
wait_for() { # seconds command...
    deadline=$(( $(date +%s) + $1 )); shift
    until "$@" >/dev/null 2>&1; do
        [ "$(date +%s)" -le "$deadline" ] || { say "timed out waiting for: $*" >&2; return 1; }
        sleep 0.2
    done
}

window_named() { xdotool search --onlyvisible --name "^$1\$" | head -n 1; }
has_window() { [ -n "$(window_named "$1")" ]; }
has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
focus_on() {
    xdotool windowactivate "$1" 2>/dev/null || xdotool windowfocus "$1" 2>/dev/null || true
    wait_for 30 has_focus "$1"
    sleep 0.3
}
