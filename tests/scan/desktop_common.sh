# Shared by the scripts that drive the real program on a real X server with
# xdotool. Sourced: expects $program and $here, keeps the program's process id
# in $pid.

# Leaks inside the X and font libraries are theirs, not the program's.
export LSAN_OPTIONS="suppressions=$here/lsan-system.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# The small drive that the scan tests list: case pairs, Cyrillic names, a
# link, hidden folders and a name that is not UTF-8.
make_fixture() {
    drive=$1
    mkdir -p "$drive/Docs/Empty" "$drive/docs2/deep/deeper" "$drive/.config/app" "$drive/Музыка"
    printf 'x' > "$drive/Docs/notes.txt"
    printf 'x' > "$drive/Docs/Alpha.TXT"
    printf 'x' > "$drive/docs2/deep/deeper/leaf"
    printf 'x' > "$drive/.config/app/settings.ini"
    printf 'x' > "$drive/Музыка/песня.mp3"
    printf 'x' > "$drive/readme"
    printf 'x' > "$drive/b.log"
    printf 'x' > "$drive/B.log"
    ln -s "$drive/Docs" "$drive/docs-link"
    # "_", "[", "]" and "^" sort after the letters only when letters fold to
    # upper case; Cyrillic letters fold too; a name that is not UTF-8 is bytes.
    for name in _under '[open' ']close' '^caret' Zeta apple Яблоко абв Ёлка ёж; do
        printf 'x' > "$drive/Музыка/$name"
    done
    printf 'x' > "$drive/$(printf 'bad\377name')"
}

wait_for() { # seconds command...
    limit=$1; shift
    tries=0
    until "$@" >/dev/null 2>&1; do
        kill -0 "$pid" 2>/dev/null || { echo "the program ended early" >&2; return 1; }
        tries=$((tries + 1))
        [ "$tries" -le $((limit * 10)) ] || { echo "timed out waiting for: $*" >&2; return 1; }
        sleep 0.1
    done
}

# A listing is written whole once it has the expected listing's size.
same_size() { [ -f "$1" ] && [ "$(stat -c %s "$1")" -eq "$(stat -c %s "$2")" ]; }

# Waits up to $1 seconds for the listing $3 to be written whole, then fails the
# test named $2 unless it holds the bytes of $4.
expect_listing() {
    wait_for "$1" same_size "$3" "$4"
    sleep 0.5
    if cmp "$3" "$4"; then
        echo "$2: listing matches the fixture ($(wc -l < "$4") lines)"
    else
        echo "--- expected"; cat -A "$4"; echo "--- got"; cat -A "$3"
        exit 1
    fi
}

visible_window_other_than() {
    for window in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
        [ "$window" = "$1" ] || { echo "$window"; return 0; }
    done
    return 1
}

has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }

# Keys go to the focused window: give it the focus and wait until it has it.
focus_on() {
    xdotool windowfocus "$1" 2>/dev/null || true
    wait_for 30 has_focus "$1"
    sleep 0.2
}

# Starts the program on the drive $1, through the command that the further
# arguments give if any (a prlimit that execs it), presses Enter on its button
# and waits for the save dialog: sets pid, main_window and dialog.
open_save_dialog() {
    drive_c=$1
    shift
    # The real X server, whatever platform the other tests were told to use.
    QT_QPA_PLATFORM=xcb TRELVIK_DRIVE_C="$drive_c" "$@" "$program" &
    pid=$!
    # Generous: a start under an address-space limit or a sanitizer is slow.
    wait_for 60 xdotool search --onlyvisible --pid "$pid"
    main_window=$(xdotool search --onlyvisible --pid "$pid" | head -n 1)
    focus_on "$main_window"
    xdotool key Return
    wait_for 30 visible_window_other_than "$main_window"
    dialog=$(visible_window_other_than "$main_window")
}

# Starts openbox and waits until it manages the screen: sets wm.
start_window_manager() {
    wm_log=$(mktemp)
    openbox >"$wm_log" 2>&1 &
    wm=$!
    tries=0
    # Up to 30 s, as for the program's own windows: under a full test run
    # openbox once did not come up within 10.
    until wmctrl -m >/dev/null 2>&1; do
        tries=$((tries + 1))
        if ! kill -0 "$wm" 2>/dev/null || [ "$tries" -gt 300 ]; then
            echo "no window manager came up; openbox said:" >&2
            cat "$wm_log" >&2
            rm -f "$wm_log"
            return 1
        fi
        sleep 0.1
    done
    rm -f "$wm_log"
}
