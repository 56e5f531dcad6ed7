#!/bin/sh
# At rest, its window shown and no scan begun, the program holds no more
# threads and descriptors than a plain Qt 6 window, and it shows under the
# least descriptor limit (ulimit -n) that a plain window shows under. Both are
# started the same way in the same run, each on a session bus of its own with
# the desktop's GTK platform theme, as in the address-space test; the plain
# window's least limit is found first, then each round starts the plain window
# and the program under it and compares what they hold at rest.
# Usage: desktop_rest_under_limit.sh PROGRAM PLAIN_WINDOW
set -eu
program=$1
plain=$2
here=$(cd "$(dirname "$0")" && pwd)
export QT_QPA_PLATFORMTHEME=gtk3
rounds=${ROUNDS:-3}
outcome_file=$(mktemp)
trap 'rm -f "$outcome_file"' EXIT
# Starts PROGRAM under LIMIT descriptors; prints the outcome of the start
# (start_under_limit.sh).
run() {
    if command -v dbus-run-session >/dev/null 2>&1; then
        dbus-run-session -- "$here/start_under_limit.sh" nofile "$2" "$1" "$outcome_file" >/dev/null 2>&1
    else
        "$here/start_under_limit.sh" nofile "$2" "$1" "$outcome_file" >/dev/null 2>&1
    fi
    cat "$outcome_file"
}
# The least limit the plain window shows under: below it a start ends at once
# (GLib aborts when it finds no descriptor for its wake-up pipe).
limit=4
while :; do
    outcome=$(run "$plain" "$limit")
    case "$outcome" in
        shown*) break ;;
    esac
    if [ "$limit" -ge 256 ]; then
        echo "FAIL: a plain window shows under no limit up to 256 descriptors: $outcome" >&2
        exit 1
    fi
    limit=$((limit + 1))
done
echo "a plain window shows under ulimit -n $limit"
usual=$(ulimit -n)
failures=0
compared=0
round=1
# What the program holds at rest against the plain window, under the usual
# limit (PLAIN and OUTCOME from run); counts a failure.
compare_at_rest() {
    program_outcome=$2
    set -- $1
    plain_threads=$3 plain_fds=$4
    set -- $program_outcome
    if [ "$3" -gt "$plain_threads" ] || [ "$4" -gt "$plain_fds" ]; then
        echo "  the program holds more than the plain window at rest"
        failures=$((failures + 1))
    fi
}
while [ "$round" -le "$rounds" ]; do
    plain_free=$(run "$plain" "$usual")
    free=$(run "$program" "$usual")
    plain_outcome=$(run "$plain" "$limit")
    outcome=$(run "$program" "$limit")
    echo "round $round (shown KiB threads descriptors):"
    echo "  ulimit -n $usual: plain window: $plain_free; program: $free"
    echo "  ulimit -n $limit: plain window: $plain_outcome; program: $outcome"
    case "$plain_free $free" in
        shown*" "shown*) compared=$((compared + 1)); compare_at_rest "$plain_free" "$free" ;;
        shown*) echo "  the program did not show"; failures=$((failures + 1)) ;;
    esac
    case "$plain_outcome" in
        shown*)
            compared=$((compared + 1))
            case "$outcome" in
                shown*) compare_at_rest "$plain_outcome" "$outcome" ;;
                *) echo "  the program did not show"; failures=$((failures + 1)) ;;
            esac
            ;;
        *) echo "  the plain window did not show under its least limit this time: nothing to compare" ;;
    esac
    round=$((round + 1))
done
if [ "$compared" -eq 0 ]; then
    echo "FAIL: the plain window never showed again" >&2
    exit 1
fi
if [ "$failures" -ne 0 ]; then
    echo "FAIL: $failures time(s) the program started or rested worse than a plain window" >&2
    exit 1
fi
