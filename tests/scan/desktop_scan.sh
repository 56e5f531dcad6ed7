#!/bin/sh
# Drives the real program on a real X server as a user would: Enter on the
# button, the listing's path typed into the save dialog, Enter again; then the
# listing file must match, byte for byte, an independent walk of the fixture.
# Usage: desktop_scan.sh PROGRAM
set -eu

program=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
pid=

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

same_size() { [ -f "$1" ] && [ "$(stat -c %s "$1")" -eq "$(stat -c %s "$2")" ]; }

make_fixture "$work/drive"
mkdir "$work/out" "$work/cwd"
python3 "$here/expected_listing.py" "$work/drive" "$work/expected.txt"

cd "$work/cwd"
# The real X server, whatever platform the other tests were told to use.
QT_QPA_PLATFORM=xcb TRELVIK_DRIVE_C="$work/drive" "$program" &
pid=$!

wait_for 30 xdotool search --onlyvisible --pid "$pid"
main_window=$(xdotool search --onlyvisible --pid "$pid" | head -n 1)
focus_on "$main_window"
xdotool key Return

wait_for 30 visible_window_other_than "$main_window"
dialog=$(visible_window_other_than "$main_window")
focus_on "$dialog"
xdotool type --delay 10 "$work/out/listing.txt"
xdotool key Return

wait_for 60 same_size "$work/out/listing.txt" "$work/expected.txt"
sleep 0.5
if cmp "$work/out/listing.txt" "$work/expected.txt"; then
    echo "desktop scan: listing matches the fixture ($(wc -l < "$work/expected.txt") lines)"
else
    echo "--- expected"; cat -A "$work/expected.txt"; echo "--- got"; cat -A "$work/out/listing.txt"
    exit 1
fi
