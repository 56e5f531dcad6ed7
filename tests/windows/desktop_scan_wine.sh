#!/bin/sh
# The real program under Wine on an X server of its own, driven by keys as a
# user would: Enter on the button, a name typed into the system's save
# dialog, Enter. Then the listing of Wine's drive C: must hold, as a set, the
# lines of Wine's own "cmd /c dir /s /b /a c:\" (directories with their
# trailing "\"), each line ending in CR LF, and the label must show the count.
# In the Russian locale, so that the ANSI code page is 1251. Leaves a
# screenshot of the window after the scan.
# Run through tests/with-xvfb.sh:
#   desktop_scan_wine.sh <deployed folder> <trelvik_window_texts.exe> <work folder> <screenshot.png>
set -eu

folder=$(cd "$1" && pwd)
texts=$(realpath "$2")
mkdir -p "$3"
work=$(cd "$3" && pwd)
screenshot=$4
here=$(dirname "$(realpath "$0")")

WINEPREFIX="$work/wineprefix"
WINEDEBUG=-all
LC_ALL=ru_RU.UTF-8
# Wine links the user's folders on drive C: to those of $HOME: an empty one
# keeps the build machine's files off the drive that is listed.
HOME="$work/home"
export WINEPREFIX WINEDEBUG LC_ALL HOME
rm -rf "$WINEPREFIX" "$HOME" "$work/out"
mkdir -p "$WINEPREFIX" "$HOME" "$work/out"

pid=
wm=
cleanup() {
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
    [ -z "$wm" ] || kill "$wm" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

say() { echo "desktop scan under Wine: $*"; }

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

say "setting up a Wine prefix"
# Without a display and without Mono and Gecko, which Wine would offer to
# install in a window of its own. Wine's desktop process, started by then,
# stays without a display, and every later program would follow it: the
# server is restarted before the program starts.
env -u DISPLAY WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1 </dev/null
wineserver -k 2>/dev/null || true
wineserver -w
wineserver -p

# A window manager gives the windows the keyboard, as on a desktop.
openbox >"$work/openbox.log" 2>&1 &
wm=$!
wait_for 30 wmctrl -m

# Started from the output folder, on drive Z:, so nothing it leaves behind
# lands on drive C:.
cd "$work/out"
wine "$folder/trelvik.exe" >"$work/program.log" 2>&1 &
pid=$!
wait_for 60 has_window Trelvik
main=$(window_named Trelvik)
focus_on "$main"
say "Enter on the button"
xdotool key Return

dialog_up() { [ -n "$(other_window)" ]; }
other_window() {
    for window in $(xdotool search --onlyvisible --name . 2>/dev/null); do
        [ "$window" = "$main" ] || { echo "$window"; return 0; }
    done
}
wait_for 60 dialog_up
dialog=$(other_window)
say "save dialog \"$(xdotool getwindowname "$dialog")\" is up"
focus_on "$dialog"
# No extension: the name must be used as typed.
target="$work/out/listing"
windows_target="Z:$(echo "$target" | tr / '\\')"
xdotool type --delay 15 "$windows_target"
xdotool key Return

label() {
    wine "$texts" Trelvik 2>/dev/null | tr -d '\r'
}
counted() { label | grep -qx '[0-9][0-9]*'; }
wait_for 300 counted
count=$(label | grep -x '[0-9][0-9]*' | head -n 1)
say "the label shows $count"
# The file is written right after the count is shown.
sleep 2

xwd -root -silent >"$work/screen.xwd"
python3 "$here/xwd_to_png.py" "$work/screen.xwd" "$screenshot"
say "screenshot in $screenshot"

# The program ends when its window closes.
wmctrl -c Trelvik
wait_for 60 sh -c "! kill -0 $pid"
pid=

# Wine's own view of the drive, taken after the program ended.
wine cmd /c dir /s /b /a 'c:\' >"$work/dir-all.txt" </dev/null
wine cmd /c dir /s /b /a:d 'c:\' >"$work/dir-folders.txt" </dev/null

python3 "$here/check_wine_listing.py" "$target" "$work/dir-all.txt" "$work/dir-folders.txt" "$count"
