#!/bin/sh
# Runs one Windows test program under Wine, for ctest (the cross-build's
# emulator). Now and then Wine fails to start a program at all, exiting at
# once with nothing printed, while many start beside one another on one
# wineserver; such a start is tried once more. A program that ran prints
# before anything else (GoogleTest's first line, the walker's listing), so a
# failure of the program itself is never tried again.
# Usage: run_under_wine.sh PROGRAM.exe [ARGUMENT...]
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for try in 1 2; do
    wine "$@" >"$out" 2>"$err" </dev/null
    status=$?
    if [ "$status" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ]; then
        break
    fi
    echo "run_under_wine: wine exited with $status before the program printed anything" >&2
done
cat "$out"
cat "$err" >&2
exit "$status"
