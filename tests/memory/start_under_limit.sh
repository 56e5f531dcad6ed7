#!/bin/sh
# Starts a program under an address-space limit (RLIMIT_AS, set by prlimit)
# on the X server in $DISPLAY and says how the start ended: "shown" once one
# of its windows is visible, "ended N" when it exited first, or "no window"
# when none showed within the deadline (a start that hangs). Prints VmSize in
# KiB beside "shown". The program is killed afterwards. The outcome goes to
# OUTCOME_FILE (stdout when not given): the services a session bus starts
# write to the same stdout.
# Usage: start_under_limit.sh LIMIT_MIB PROGRAM [OUTCOME_FILE]
set -u
limit_mib=$1
program=$2
outcome_file=${3:-/dev/stdout}
log=$(mktemp)
QT_QPA_PLATFORM=xcb prlimit --as=$((limit_mib * 1024 * 1024)) "$program" >"$log" 2>&1 &
pid=$!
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
        outcome="shown $(awk '/^VmSize:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)"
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
