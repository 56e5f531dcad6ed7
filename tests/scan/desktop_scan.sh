#!/bin/sh
# Drives the real program on a real X server as a user would: Enter on the
# button, the listing's path typed into the save dialog, Enter again; then the
# listing file must match, byte for byte, an independent walk of the fixture.
# Then, under a real window manager, closes the main window the way the window
# manager does (WM_DELETE_WINDOW, asked for with wmctrl) while a scan runs: the
# walk must run to its end, the listing be written whole, and the program end.
# Last, the same close while the save dialog is still up.
# Usage: desktop_scan.sh PROGRAM
set -eu

program=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'kill "$pid" $wm 2>/dev/null || true; rm -rf "$work"' EXIT
pid=
wm=

. "$here/desktop_common.sh"

make_fixture "$work/drive"
mkdir "$work/out" "$work/cwd"
python3 "$here/expected_listing.py" "$work/drive" "$work/expected.txt"

cd "$work/cwd"
open_save_dialog "$work/drive"
focus_on "$dialog"
xdotool type --delay 10 "$work/out/listing.txt"
xdotool key Return

expect_listing 60 "desktop scan" "$work/out/listing.txt" "$work/expected.txt"

# A drive big enough that the walk is still running when the close comes: the
# walk reads ahead of itself on every core, so it takes 600,000 files.
make_big_fixture() {
    python3 - "$1" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(6000):
    folder = os.path.join(root, f"folder{d:03d}", "inner")
    os.makedirs(folder)
    for f in range(100):
        open(os.path.join(folder, f"file{f:03d}.txt"), "wb").close()
PY
}

exited() { ! kill -0 "$pid" 2>/dev/null; }

# Waits up to 60 s for the program to end by itself, then requires that it
# succeeded and wrote the big listing whole; $1 says after what.
expect_end_with_whole_listing() {
    tries=0
    until exited; do
        tries=$((tries + 1))
        [ "$tries" -le 600 ] || { echo "the program did not end after $1" >&2; exit 1; }
        sleep 0.1
    done
    wait "$pid" || { echo "the program failed after $1" >&2; exit 1; }
    pid=
    cmp "$work/out/big.txt" "$work/big-expected.txt" ||
        { echo "the listing written after $1 is not whole" >&2; exit 1; }
}

kill "$pid"
wait "$pid" 2>/dev/null || true
# The program's exit status counts from here.
start_window_manager

make_big_fixture "$work/big"
python3 "$here/expected_listing.py" "$work/big" "$work/big-expected.txt"
closed_during_walk=0
for attempt in 1 2 3 4 5 6; do
    rm -f "$work/out/big.txt"
    open_save_dialog "$work/big"
    focus_on "$dialog"
    xdotool type --delay 10 "$work/out/big.txt"
    xdotool key Return
    # The dialog gone, the walk is on: the file is written only after it.
    wait_for 30 sh -c "! xdotool search --onlyvisible --pid $pid | grep -qv '^$main_window\$'"
    sleep 0.05
    [ -e "$work/out/big.txt" ] && walk_over=1 || walk_over=0
    wmctrl -i -c "$main_window"
    expect_end_with_whole_listing "the close (attempt $attempt)"
    [ "$walk_over" -eq 1 ] || closed_during_walk=$((closed_during_walk + 1))
    [ "$closed_during_walk" -lt 3 ] || break
done
[ "$closed_during_walk" -ge 1 ] || { echo "no close came during a walk; the fixture is too small" >&2; exit 1; }
echo "desktop close: $closed_during_walk closes from the window manager during a walk, each ended the program after a whole listing"

# Closed while the save dialog is still up: Qt ignores a close of a window a
# modal dialog blocks, so the request must be kept by the program itself. The
# dialog stays; once it is answered the walk runs, the listing is written whole
# and the program ends without a second close.
rm -f "$work/out/big.txt"
open_save_dialog "$work/big"
wmctrl -i -c "$main_window"
sleep 0.5
kill -0 "$pid" 2>/dev/null || { echo "the program ended with the save dialog unanswered" >&2; exit 1; }
focus_on "$dialog"
xdotool type --delay 10 "$work/out/big.txt"
xdotool key Return
expect_end_with_whole_listing "a close asked for during the save dialog"
echo "desktop close during the save dialog: the program ended after a whole listing"
