#!/bin/sh
# Starts a program under a real resource limit on the X server in $DISPLAY
# and says how the start ended: "shown VMSIZE THREADS DESCRIPTORS" once one of
# its windows is visible and the program has come to rest, "ended N" when it
# exited first, or "no window" when none showed within the deadline (a start
# that hangs). VMSIZE is in KiB; the threads and descriptors are counted from
# /proc once two readings a quarter of a second apart agree, as the start's
# last connections settle. The program is killed afterwards. The outcome goes
# to OUTCOME_FILE (stdout when not given): the services a session bus starts
# write to the same stdout.
# The limit is an address space in MiB (as, RLIMIT_AS, set by prlimit) or a
# number of descriptors (nofile, RLIMIT_NOFILE, set by the shell's ulimit -n).
# Usage: start_under_limit.sh as|nofile LIMIT PROGRAM [OUTCOME_FILE]
set -u
kind=$1
limit=$2
program=$3
outcome_file=${4:-/dev/stdout}
log=$(mktemp)
case "$kind" in
    as) QT_QPA_PLATFORM=xcb prlimit --as=$((limit * 1024 * 1024)) "$program" >"$log" 2>&1 & ;;
    nofile) QT_QPA_PLATFORM=xcb sh -c 'ulimit -n "$1" && exec "$2"' sh "$limit" "$program" >"$log" 2>&1 & ;;
    *) echo "start_under_limit.sh: no such limit: $kind" >&2; exit 2 ;;
esac
pid=$!
# Threads and descriptors of the program now, as one word.
counts() {
    echo "$(ls "/proc/$pid/task" 2>/dev/null | wc -l) $(ls "/proc/$pid/fd" 2>/dev/null | wc -l)"
}
outcome="no window"
tries=0
# 60 s: a start that has not shown by then waits on something that will not
# come, far beyond what a start takes on a loaded machine.
while [ "$tries" -lt 600 ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        outcome="ended $?"
        break
    fi
    if [ -n "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null)" ]; then
        sleep 0.5
        now=$(counts)
        readings=1
        while [ "$readings" -lt 40 ]; do
            sleep 0.25
            before=$now
            now=$(counts)
            [ "$now" = "$before" ] && break
            readings=$((readings + 1))
        done
        outcome="shown $(awk '/^VmSize:/ { print $2 }' "/proc/$pid/status" 2>/dev/null) $now"
        break
    fi
    tries=$((tries + 1))
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
fi
echo "$outcome" >"$outcome_file"
case "$outcome" in
    shown*) ;;
    *) sed 's/^/    | /' "$log" | tail -n 5 >&2 ;;
esac
rm -f "$log"
