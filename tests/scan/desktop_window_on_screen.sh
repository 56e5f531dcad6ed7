#!/bin/sh
# The main window on a real X server under a window manager, at Qt's scale
# factors 1 and 2 on a 1280x1024 screen: at 1 it opens where its form puts it
# (frame at 192,107); at 2 that place would leave its right edge, with the
# close box, off the screen, so it must open wholly on the screen instead, at
# its full size.
# Usage: desktop_window_on_screen.sh PROGRAM   (run on a 1280x1024 screen)
set -eu

program=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap '{ kill "$pid" "$wm"; } 2>/dev/null || true; rm -rf "$work"' EXIT
pid=
wm=
. "$here/desktop_common.sh"

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$XDG_CONFIG_HOME" "$work/drive"
start_window_manager

read -r screen_width screen_height <<EOF_SIZE
$(xdotool getdisplaygeometry)
EOF_SIZE
[ "$screen_width" = 1280 ] && [ "$screen_height" = 1024 ] ||
    { echo "the screen is ${screen_width}x${screen_height}, not 1280x1024" >&2; exit 1; }

has_frame() { xprop -id "$1" _NET_FRAME_EXTENTS | grep -q '='; }

# The window's frame on the screen as "x y width height", from its client
# area (xwininfo's; xdotool's position is off by the frame under a reparenting
# window manager) and the frame extents the window manager gives it.
frame_of() {
    info=$(xwininfo -id "$1")
    x=$(echo "$info" | sed -n 's/.*Absolute upper-left X: *//p')
    y=$(echo "$info" | sed -n 's/.*Absolute upper-left Y: *//p')
    width=$(echo "$info" | sed -n 's/^ *Width: *//p')
    height=$(echo "$info" | sed -n 's/^ *Height: *//p')
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= *//; s/,//g')
    set -- $extents # left right top bottom
    echo "$((x - $1)) $((y - $3)) $((width + $1 + $2)) $((height + $3 + $4))"
}

near() { [ $(($1 - $2)) -ge -2 ] && [ $(($1 - $2)) -le 2 ]; }

sized_as() {
    read -r _ _ frame_width frame_height <<EOF_SIZE
$(frame_of "$1")
EOF_SIZE
    near "$frame_width" "$want_width" && near "$frame_height" "$want_height"
}

status=0
check() { # scale expected-x-or-"inside" expected-y
    scale=$1
    QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale TRELVIK_DRIVE_C="$work/drive" "$program" &
    pid=$!
    wait_for 30 xdotool search --onlyvisible --pid "$pid"
    window=$(xdotool search --onlyvisible --pid "$pid" | head -n 1)
    wait_for 30 has_frame "$window"
    # The form's outer size, 459 by 293, in the screen's pixels. The client
    # area is fitted to it once the frame is known; the frame's own pixels are
    # not scaled, so the fit may be off by a pixel or two.
    want_width=$((459 * scale))
    want_height=$((293 * scale))
    wait_for 15 sized_as "$window" || true
    sleep 0.5
    read -r x y width height <<EOF_FRAME
$(frame_of "$window")
EOF_FRAME
    echo "scale $scale: frame at $x,$y, ${width}x$height"
    if ! near "$width" "$want_width" || ! near "$height" "$want_height"; then
        echo "FAIL: scale $scale: the window is ${width}x$height, not ${want_width}x$want_height" >&2
        status=1
    fi
    if [ "$2" = inside ]; then
        if [ "$x" -lt 0 ] || [ "$y" -lt 0 ] ||
           [ $((x + width)) -gt "$screen_width" ] || [ $((y + height)) -gt "$screen_height" ]; then
            echo "FAIL: scale $scale: the frame is not wholly on the ${screen_width}x$screen_height screen" >&2
            status=1
        fi
    elif [ "$x" != "$2" ] || [ "$y" != "$3" ]; then
        echo "FAIL: scale $scale: the frame is at $x,$y, not at $2,$3" >&2
        status=1
    fi
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}

check 1 192 107
check 2 inside
exit "$status"
