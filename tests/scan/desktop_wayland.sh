#!/bin/sh
# The real program as a native client of a real Wayland compositor: weston,
# with the pixman renderer and without XWayland, on its X11 backend inside this
# test's own Xvfb, because its headless backend has no seat that takes keys.
# The program is started with QT_QPA_PLATFORM=wayland and without DISPLAY, so
# it cannot reach an X server; weston's own account of its surfaces (the
# debug protocol's scene graph) must show the program's process with an
# xdg_toplevel titled "Trelvik". Keys sent to weston's window in Xvfb reach the
# program through weston's seat as they would from a keyboard: Enter on the
# button, the listing's path typed into the save dialog (a second toplevel of
# the program), Enter; the listing file must then match an independent walk
# of the fixture, byte for byte.
# Skips (77), saying why, only when weston itself cannot start here.
# Usage: desktop_wayland.sh PROGRAM   (run on an X server: tests/with-xvfb.sh)
set -eu

program=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap '{ kill "$pid" "$weston"; } 2>/dev/null || true; rm -rf "$work"' EXIT
pid=
weston=
. "$here/desktop_common.sh"

command -v weston >/dev/null ||
    { echo "weston is not installed (scripts/install-deps.sh installs it)" >&2; exit 1; }

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
export XDG_RUNTIME_DIR="$work/runtime" WAYLAND_DISPLAY=wayland-trelvik-test
mkdir -p "$XDG_CONFIG_HOME" "$work/out" "$work/cwd"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
make_fixture "$work/drive"
python3 "$here/expected_listing.py" "$work/drive" "$work/expected.txt"

# --idle-time=0: no screen lock however long a loaded machine takes.
# --no-config: a weston.ini of the user's changes nothing here.
weston --backend=x11-backend.so --use-pixman --width=1024 --height=768 \
       --socket="$WAYLAND_DISPLAY" --idle-time=0 --no-config --debug \
       --log="$work/weston.log" >"$work/weston.out" 2>&1 &
weston=$!

weston_answers() { weston-debug --list >/dev/null 2>&1; }
tries=0
until weston_answers; do
    if ! kill -0 "$weston" 2>/dev/null; then
        echo "desktop wayland: SKIPPED: weston could not start here; it said:"
        cat "$work/weston.out" "$work/weston.log"
        exit 77
    fi
    tries=$((tries + 1))
    [ "$tries" -le 600 ] || { echo "weston did not answer within 60 s" >&2; cat "$work/weston.log" >&2; exit 1; }
    sleep 0.1
done

scene_graph() { weston-debug scene-graph 2>/dev/null; }
# The program's xdg_toplevel views, one line each, as weston lists them.
toplevels_of_program() {
    scene_graph | grep -F "role xdg_toplevel, PID $pid,"
}
has_toplevels() { [ "$(toplevels_of_program | wc -l)" -ge "$1" ]; }

cd "$work/cwd"
env -u DISPLAY QT_QPA_PLATFORM=wayland TRELVIK_DRIVE_C="$work/drive" "$program" &
pid=$!
wait_for 60 has_toplevels 1
if ! toplevels_of_program | grep -qF "top-level window 'Trelvik'"; then
    echo "weston shows no window 'Trelvik' of the program; its scene graph:" >&2
    scene_graph >&2
    exit 1
fi
echo "desktop wayland: the program's window is a native xdg_toplevel of weston"

# Keys go to the X window under the pointer, weston's, and from there to the
# surface weston has activated: the new main window, its button focused.
xdotool mousemove 512 384
sleep 0.5
xdotool key Return
wait_for 60 has_toplevels 2
# Weston activates the dialog as it maps it; its file name field takes the
# keys once Qt has given it the focus.
sleep 1
xdotool type --delay 20 "$work/out/listing.txt"
xdotool key Return

expect_listing 120 "desktop wayland" "$work/out/listing.txt" "$work/expected.txt"
