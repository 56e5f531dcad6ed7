# shellcheck shell=sh disable=SC2154  # $work and $here come from the sourcing script
# Sourced by the tests that drive the real program under Wine on an X server
# of their own (run through tests/with-xvfb.sh), as a user would: a fresh
# Wine prefix with a window manager, Enter on the button, a name typed into
# the system's save dialog, Enter; then the listing of Wine's drive C: is
# compared with Wine's own "cmd /c dir /s /b /a c:\". In the Russian locale,
# so that the ANSI code page is 1251.
#
# The sourcing script sets $work (its work folder) and $here (this folder),
# calls wine_desktop_start, and leaves through wine_desktop_cleanup (its EXIT
# trap).

WINEPREFIX="$work/wineprefix"
WINEDEBUG=-all
LC_ALL=ru_RU.UTF-8
# Wine links the user's folders on drive C: to those of $HOME: an empty one
# keeps the build machine's files off the drive that is listed.
HOME="$work/home"
export WINEPREFIX WINEDEBUG LC_ALL HOME

pid=
wm=
wine_desktop_cleanup() {
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
    [ -z "$wm" ] || kill "$wm" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
}

. "$here/window_waits.sh"

# A fresh prefix, its Wine server and a window manager.
wine_desktop_start() {
    rm -rf "$WINEPREFIX" "$HOME" "$work/out"
    mkdir -p "$WINEPREFIX" "$HOME" "$work/out"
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
}

# Starts the program by the command given, checks that the window is that of
# the program named (as Wine names a started program: its Windows path, or
# its Unix path when started by that), scans by keys into the listing named,
# takes a screenshot of the screen after the scan when $screenshot names
# one, closes the window and checks the listing against Wine's dir.
#   scan_by_keys <program> <listing> <command...>
scan_by_keys() {
    program=$1; target=$2; shift 2
    # Started from the output folder, on drive Z:, so nothing it leaves
    # behind lands on drive C:.
    (cd "$work/out" && exec "$@") >>"$work/program.log" 2>&1 &
    pid=$!
    wait_for 60 has_window Trelvik
    main=$(window_named Trelvik)
    # Followed by its window's process: a program started through a
    # shortcut is started by the shell, which does not wait for it.
    pid=$(xdotool getwindowpid "$main")
    started=$(tr '\0' '\n' </proc/"$pid"/cmdline | head -n 1 | sed 's/ *$//')
    if [ "$started" != "$program" ]; then
        say "the window is that of $started, not of $program" >&2
        return 1
    fi
    focus_on "$main"
    say "Enter on the button"
    xdotool key Return

    wait_for 60 dialog_up
    dialog=$(other_window)
    say "save dialog \"$(xdotool getwindowname "$dialog")\" is up"
    focus_on "$dialog"
    # No extension: the name must be used as typed.
    windows_target="Z:$(echo "$target" | tr / '\\')"
    xdotool type --delay 15 "$windows_target"
    xdotool key Return

    # The scan ends with the listing's save: the file, complete, stops
    # growing.
    saved_size=-1
    deadline=$(( $(date +%s) + 300 ))
    until listing_complete "$target"; do
        kill -0 "$pid" 2>/dev/null || { say "the program ended before its listing was saved" >&2; return 1; }
        [ "$(date +%s)" -le "$deadline" ] || { say "timed out waiting for the listing" >&2; return 1; }
        sleep 1
    done
    say "the listing is saved"

    # The label's count cannot be read back here: Qt answers for its
    # controls through UI Automation only, and Wine 8's client stalls on
    # another process's window and leaves that window unable to close. The
    # count in the label is seen on the screenshot; the file's lines are
    # checked below.
    if [ -n "${screenshot:-}" ]; then
        xwd -root -silent >"$work/screen.xwd"
        python3 "$here/xwd_to_png.py" "$work/screen.xwd" "$screenshot"
        say "screenshot in $screenshot"
    fi

    # The program ends when its window closes.
    wmctrl -c Trelvik
    wait_for 60 sh -c "! kill -0 $pid"
    pid=

    # Wine's own view of the drive, taken after the program ended.
    wine cmd /c dir /s /b /a 'c:\' >"$work/dir-all.txt" </dev/null
    wine cmd /c dir /s /b /a:d 'c:\' >"$work/dir-folders.txt" </dev/null
    python3 "$here/check_wine_listing.py" "$target" "$work/dir-all.txt" "$work/dir-folders.txt"
}

dialog_up() { [ -n "$(other_window)" ]; }
other_window() {
    for window in $(xdotool search --onlyvisible --name . 2>/dev/null); do
        [ "$window" = "$main" ] || { echo "$window"; return 0; }
    done
}
listing_complete() {
    [ -s "$1" ] || return 1
    size=$(stat -c %s "$1")
    [ "$size" = "$saved_size" ] && return 0
    saved_size=$size
    return 1
}
