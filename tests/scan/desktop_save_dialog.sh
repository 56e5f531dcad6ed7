#!/bin/sh
# The save dialog as a user meets it where a file's read never returns:
# /proc/kmsg is a regular file, and reading it waits for the kernel's next
# message. On a real X server under a window manager, first "/proc/x" is typed
# into the file name field at an ordinary pace (the completer then lists /proc),
# then the listing's real path; later, with /proc remembered as the folder last
# visited, the program is started again and a scan is asked for. Each time the
# dialog must keep taking input and the listing must be written, and the file
# must not even have been opened: a read that returns at once only because
# the kernel happened to log something is luck, not a cure.
# Usage: desktop_save_dialog.sh PROGRAM
set -eu

program=$(realpath "$1")
here=$(dirname "$(realpath "$0")")

# Opening /proc/kmsg needs root (CAP_SYSLOG); without it Qt could not read the
# file either, and nothing would be shown.
if [ "$(id -u)" -ne 0 ] || [ ! -f /proc/kmsg ] ||
   ! python3 -c 'import os; os.close(os.open("/proc/kmsg", os.O_RDONLY | os.O_NONBLOCK))' 2>/dev/null; then
    echo "desktop save dialog: SKIPPED: /proc/kmsg cannot be opened here (needs root)"
    exit 77
fi

work=$(mktemp -d)
# A program stuck in read() does not answer SIGTERM's default in time; SIGKILL
# ends it there.
trap '{ kill -9 "$pid"; kill "$wm" "$watcher"; } 2>/dev/null || true; rm -rf "$work"' EXIT
pid=
wm=
watcher=
. "$here/desktop_common.sh"

# Qt's own settings (the folder the dialog last visited) go to a home of the
# test's own.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$XDG_CONFIG_HOME" "$work/drive/Docs" "$work/out"
printf 'x' > "$work/drive/Docs/notes.txt"
printf 'x' > "$work/drive/readme"
python3 "$here/expected_listing.py" "$work/drive" "$work/expected.txt"
start_window_manager

# A read of /proc/kmsg hands over the messages queued since the last read and
# waits only when there are none; where a system log daemon reads the file, as
# on many desktops, there never are. Empties the queue the same way, so that
# a read of it waits for good here too.
empty_kmsg_queue() {
    python3 - <<'PY'
import os
fd = os.open("/proc/kmsg", os.O_RDONLY | os.O_NONBLOCK)
try:
    while os.read(fd, 65536):
        pass
except BlockingIOError:
    pass
os.close(fd)
PY
}

# Presses Enter in the dialog after typing the path $1, then waits for the
# listing there and compares it with the fixture's; ends the program.
save_listing_to() {
    xdotool type --delay 10 "$1"
    xdotool key Return
    wait_for 30 cmp -s "$1" "$work/expected.txt" ||
        { echo "no listing was written to $1: the dialog took no more input" >&2; return 1; }
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}

typing_proc() {
    open_save_dialog "$work/drive" || return 1
    focus_on "$dialog" || return 1
    # An ordinary typing pace: the completer opens on /proc/ and its entries
    # are looked at before the next key comes.
    xdotool type --delay 150 "/proc/x"
    sleep 2
    xdotool key ctrl+a
    save_listing_to "$work/out/typed.txt"
}

remembered_proc() {
    cat > "$XDG_CONFIG_HOME/QtProject.conf" <<'CONF'
[FileDialog]
lastVisited=file:///proc
CONF
    open_save_dialog "$work/drive" || return 1
    focus_on "$dialog" || return 1
    # The dialog shows /proc while the user reads it.
    sleep 2
    save_listing_to "$work/out/remembered.txt"
}

# Notes every opening of /proc/kmsg from here on: sets watcher.
watch_kmsg() {
    rm -f "$work/kmsg-opens"
    python3 "$here/watch_open.py" /proc/kmsg "$work/kmsg-opens" &
    watcher=$!
    tries=0
    until [ -e "$work/kmsg-opens" ]; do
        tries=$((tries + 1))
        [ "$tries" -le 100 ] && kill -0 "$watcher" 2>/dev/null ||
            { echo "could not watch /proc/kmsg" >&2; return 1; }
        sleep 0.1
    done
}

failed=0
for step in typing_proc remembered_proc; do
    empty_kmsg_queue
    watch_kmsg
    if $step; then
        echo "desktop save dialog: $step: the listing was written"
    else
        echo "desktop save dialog: $step: FAILED" >&2
        failed=1
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    kill "$watcher"
    wait "$watcher" 2>/dev/null || true
    if [ -s "$work/kmsg-opens" ]; then
        echo "desktop save dialog: $step: FAILED: /proc/kmsg was opened while the dialog was up" >&2
        failed=1
    fi
done
exit "$failed"
