#!/bin/sh
# The listing's selection as the primary selection, on a real X server under a
# window manager, as a user meets it: after a scan the view is torn off with a
# click and text is selected with Shift and the arrow keys. What a middle click
# elsewhere pastes (xclip reading the primary selection) must be exactly the
# selected text, a name that is not UTF-8 as Ctrl+C gives it; a new selection
# must take the place of the old; Ctrl+C must still fill the clipboard.
# Usage: desktop_primary_selection.sh PROGRAM
set -eu

program=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'kill "$pid" $wm 2>/dev/null || true; rm -rf "$work"' EXIT
pid=
wm=
. "$here/desktop_common.sh"

command -v xclip >/dev/null 2>&1 ||
    { echo "xclip is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }

mkdir -p "$work/drive/Docs" "$work/out"
printf 'x' > "$work/drive/Docs/notes.txt"
printf 'x' > "$work/drive/readme"
printf 'x' > "$work/drive/$(printf 'bad\377name')"
python3 "$here/expected_listing.py" "$work/drive" "$work/expected.txt"
start_window_manager

# Another program's selection, there before the program's. xclip keeps serving
# it in the background until someone else takes the selection over (or the X
# server ends).
printf 'selected elsewhere' | xclip -selection primary >/dev/null 2>&1

# The X selection $1 (primary, clipboard) reads exactly the bytes of the
# printf format $2.
selection_is() {
    xclip -o -selection "$1" > "$work/got" 2>/dev/null &&
        printf "$2" > "$work/want" && cmp -s "$work/got" "$work/want"
}

# Waits for the selection $1 to read $2, else fails the step named $3.
expect_selection() {
    if ! wait_for 30 selection_is "$1" "$2"; then
        echo "desktop primary selection: $3: FAILED: the $1 selection reads:" >&2
        xclip -o -selection "$1" 2>&1 | od -c | head -n 8 >&2
        exit 1
    fi
    echo "desktop primary selection: $3: the $1 selection reads the selected text"
}

floating_view() { xdotool search --all --onlyvisible --pid "$pid" --name '^c:' 2>/dev/null; }

open_save_dialog "$work/drive"
focus_on "$dialog"
xdotool type --delay 10 "$work/out/listing.txt"
xdotool key Return
wait_for 60 cmp -s "$work/out/listing.txt" "$work/expected.txt"

# A click on the view tears it off into a window of its own, captioned with
# its first line; the view takes the keys there.
xdotool mousemove --window "$main_window" 200 100 click 1
wait_for 30 floating_view
focus_on "$(floating_view | head -n 1)"

# The caret stands on the empty line behind the listing.
xdotool key ctrl+Home Down shift+Right shift+Right shift+Right shift+Right
expect_selection primary 'c:\\D' "Shift+Right on the second line"

# The first line, its name not UTF-8, and the second, whole.
xdotool key ctrl+Home shift+Down shift+Down
expect_selection primary 'c:\\bad\357\277\275name\nc:\\Docs\\\n' "Shift+Down over two lines"

xdotool key ctrl+c
expect_selection clipboard 'c:\\bad\357\277\275name\nc:\\Docs\\\n' "Ctrl+C"
