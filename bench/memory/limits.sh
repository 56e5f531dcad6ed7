#!/bin/sh
# The part of bench/memory/run.sh that runs on its X server.
# Usage: limits.sh PROGRAM PLAIN_WINDOW TREE "LIMITS_MIB"
set -eu
program=$1
plain=$2
tree=$3
limits=$4
here="$(pwd)/tests/scan"
start="$(pwd)/tests/memory/start_under_limit.sh"
work=$(mktemp -d)
pid=
wm=
trap 'kill $pid $wm 2>/dev/null || true; rm -rf "$work"' EXIT
export QT_QPA_PLATFORMTHEME=gtk3
. "$here/desktop_common.sh"

# What a start holds at rest: "KIB KiB mapped, T threads, D descriptors".
started() {
    dbus-run-session -- "$start" as 1000000 "$1" "$work/outcome" >/dev/null 2>&1
    awk '{ print $2 " KiB mapped, " $3 " threads, " $4 " descriptors" }' "$work/outcome"
}
round=1
while [ "$round" -le 3 ]; do
    echo "start, round $round: plain window $(started "$plain"); program $(started "$program")"
    round=$((round + 1))
done

# One scan of the tree under prlimit LIMIT_MIB (none: no limit); prints the
# listing's lines, or the windows' titles when an error box is up instead.
scan_under() {
    rm -f "$work/listing.txt"
    if [ "$1" = none ]; then
        open_save_dialog "$tree"
    else
        open_save_dialog "$tree" prlimit --as=$(($1 * 1048576))
    fi
    focus_on "$dialog"
    xdotool type --delay 10 "$work/listing.txt"
    xdotool key Return
    size=-1
    while kill -0 "$pid" 2>/dev/null; do
        sleep 3
        now_size=$(stat -c %s "$work/listing.txt" 2>/dev/null || echo 0)
        if visible_window_other_than "$main_window" >/dev/null; then
            echo "error box: $(xdotool getwindowname "$(visible_window_other_than "$main_window")")"
            break
        fi
        [ "$now_size" = "$size" ] && [ "$now_size" -gt 0 ] && { echo "$(wc -l < "$work/listing.txt") lines, peak $(awk '$1 == "VmPeak:" { print $2 }' /proc/$pid/status) KiB mapped"; break; }
        size=$now_size
    done
    kill -0 "$pid" 2>/dev/null || echo "the program ended"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=
}
start_window_manager
echo "1M-entry scan, no limit: $(scan_under none)"
for limit in $limits; do
    echo "1M-entry scan under $limit MiB: $(scan_under "$limit")"
done
