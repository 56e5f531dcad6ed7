#!/bin/sh
# The deployed program under Wine scanning a drive C: that is a share: the
# tests' own FUSE file system (tests/fuse), mapped as Wine's drive C: itself
# (Wine reports a mount point inside a drive as a reparse point without a tag,
# which the walk lists and does not enter). The program starts on the Wine
# prefix's own drive C:, which its start and the save dialog need; once the
# name is typed into the dialog, drive C: is switched to the share, and back
# after the scan.
#
# Both variants log which thread asks the share each operation and fail when
# the window's thread asked it anything. (Wine's server opens files for its
# clients, one request at a time: while it waits on the share, every
# program's requests to it wait too, the window's included.)
#
#   slow  every listing of the share answers after SHARE_DELAY_MS (200)
#         (--delay-listing-ms; an open that slow would stall Wine's server, and
#         with it every thread of every program under it). The window manager
#         (openbox) pings the window (_NET_WM_PING) every 100 ms during the
#         scan; prints the answers' median and longest, and how many took
#         longer than PING_LIMIT_MS (100). The listing must hold every entry of
#         the share. Fails when a ping took longer than the limit, unless
#         SHARE_REPORT_ONLY=1.
#   hung  one folder of the share, "stalled", answers for itself and opens but
#         its listing never comes (--hang-inside). The listing must be written
#         within HUNG_WAIT_S (60) with the stalled folder's line and nothing
#         beneath it, and every other folder listed whole or, where its read
#         was in flight beside the stalled one, with nothing beneath it: Wine
#         reads a process's directories one at a time (ntdll's directory
#         lock), so a read that never returns holds up those in flight and they
#         are given up with it. The program must end its part when its window
#         is closed: its threads gone but the one the kernel holds in the
#         stalled read, which it lets go once the share's server goes.
#
# Run through tests/with-xvfb.sh:
#   share_wine.sh <deployed folder> <work folder> <FUSE server> <ping probe> slow|hung
set -eu

folder=$(cd "$1" && pwd)
mkdir -p "$2"
work=$(cd "$2" && pwd)
server=$3
probe=$4
mode=$5
here=$(dirname "$(realpath "$0")")
delay=${SHARE_DELAY_MS:-200}
entries=${SHARE_ENTRIES:-30}
limit=${PING_LIMIT_MS:-100}
hung_wait=${HUNG_WAIT_S:-60}

WINEPREFIX="$work/wineprefix"
WINEDEBUG=-all
LC_ALL=ru_RU.UTF-8
HOME="$work/home"
export WINEPREFIX WINEDEBUG LC_ALL HOME
rm -rf "$WINEPREFIX" "$HOME" "$work/out" "$work/share-source" "$work/share"
mkdir -p "$WINEPREFIX" "$HOME" "$work/out" "$work/share"

say() { echo "share under Wine ($mode): $*"; }

pid=
wm=
share_pid=
probe_pid=
drive_link="$WINEPREFIX/dosdevices/c:"
restore_drive() {
    [ ! -L "$drive_link.own" ] || mv -T "$drive_link.own" "$drive_link"
}
cleanup() {
    [ -z "$probe_pid" ] || kill "$probe_pid" 2>/dev/null || true
    restore_drive
    # A program stalled in the share cannot end by itself: the whole prefix
    # goes, then the share, killed so that whatever waits in it gets an error.
    [ -z "$pid" ] || { kill "$pid" 2>/dev/null || true; }
    wineserver -k 2>/dev/null || true
    # Wine's own services of this prefix can outlive their server when the
    # share stalled them: each is ended by its process id.
    for environ in /proc/[0-9]*/environ; do
        if { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then
            p=${environ#/proc/}; p=${p%/environ}
            [ "$p" = "$$" ] || [ "$p" = "$PPID" ] || kill -9 "$p" 2>/dev/null || true
        fi
    done
    [ -z "$share_pid" ] || kill -9 "$share_pid" 2>/dev/null || true
    fusermount3 -uz "$work/share" 2>/dev/null || umount -l "$work/share" 2>/dev/null || true
    [ -z "$wm" ] || kill "$wm" 2>/dev/null || true
}
trap cleanup EXIT

. "$here/window_waits.sh"
other_window() {
    for window in $(xdotool search --onlyvisible --name . 2>/dev/null); do
        [ "$window" = "$main" ] || { echo "$window"; return 0; }
    done
}
dialog_up() { [ -n "$(other_window)" ]; }

# The share's tree: folders and files at random depths; for the hung case a
# folder "stalled" with entries beneath it, in the middle of the walk.
python3 - "$work/share-source" "$entries" "$mode" <<'PY'
import os, random, sys
root, entries, mode = sys.argv[1], int(sys.argv[2]), sys.argv[3]
random.seed(7)
folders = [root]
os.makedirs(root)
for i in range(entries):
    parent = random.choice(folders)
    path = os.path.join(parent, f"e{i}")
    if random.random() < 0.15:
        os.mkdir(path)
        folders.append(path)
    else:
        open(path, "wb").close()
if mode == "hung":
    stalled = os.path.join(root, "m-folder", "stalled")
    os.makedirs(os.path.join(stalled, "below"))
    open(os.path.join(stalled, "unseen.txt"), "wb").close()
    open(os.path.join(root, "m-folder", "after.txt"), "wb").close()
PY
if [ "$mode" = hung ]; then
    behaviour="--hang-inside=stalled"
else
    behaviour="--delay-listing-ms=$delay"
fi
# Read-only: what the desktop writes to drive C: (recent files) stays off it.
# Every operation's calling thread is logged, to tell which of them the
# window's thread asked.
rm -f "$work/callers.txt"
"$server" "$behaviour" --callers="$work/callers.txt" -o ro,entry_timeout=0,attr_timeout=0 \
    "$work/share-source" "$work/share" 2>"$work/share.log" &
share_pid=$!
wait_for 10 grep -q " $work/share " /proc/mounts

say "setting up a Wine prefix"
env -u DISPLAY WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1 </dev/null
wineserver -k 2>/dev/null || true
wineserver -w
wineserver -p
openbox >"$work/openbox.log" 2>&1 &
wm=$!
wait_for 30 wmctrl -m

cd "$work/out"
wine "$folder/trelvik.exe" >"$work/program.log" 2>&1 &
pid=$!
wait_for 60 has_window Trelvik
main=$(window_named Trelvik)
focus_on "$main"
xdotool key Return
wait_for 60 dialog_up
dialog=$(other_window)
focus_on "$dialog"
target="$work/out/listing"
xdotool type --delay 15 "Z:$(echo "$target" | tr / '\\')"

# Drive C: becomes the share; Wine resolves the drive's link on every path.
mv -T "$drive_link" "$drive_link.own"
ln -s "$work/share" "$drive_link"

rm -f "$work/stop"
# Wine runs a program's first thread, the window's, as the process's own: its
# thread id is the process id.
: >"$work/callers.txt"
: >"$work/threads.txt"
"$probe" "$main" 100 "$work/stop" >"$work/pings.txt" &
probe_pid=$!
started=$(date +%s.%N)
xdotool key Return

# The scan ends with the listing's save: the file stops growing.
saved_size=-1
listing_complete() {
    [ -s "$target" ] || return 1
    size=$(stat -c %s "$target")
    [ "$size" = "$saved_size" ] && return 0
    saved_size=$size
    return 1
}
wait_seconds=$([ "$mode" = hung ] && echo "$hung_wait" || echo 900)
deadline=$(( $(date +%s) + wait_seconds ))
written=yes
until listing_complete; do
    kill -0 "$pid" 2>/dev/null || { say "the program ended before its listing was saved" >&2; exit 1; }
    ls "/proc/$pid/task" >>"$work/threads.txt" 2>/dev/null || true
    if [ "$(date +%s)" -gt "$deadline" ]; then written=no; break; fi
    sleep 1
done
ended=$(date +%s.%N)
touch "$work/stop"
wait "$probe_pid" || true
probe_pid=
restore_drive

python3 - "$work/pings.txt" "$limit" "$started" "$ended" <<'PY' | tee "$work/pings-summary.txt"
import statistics, sys
values = []; unanswered = 0
for line in open(sys.argv[1]):
    parts = line.split()
    if parts:
        values.append(float(parts[0])); unanswered += len(parts) > 1
limit = float(sys.argv[2])
scan = float(sys.argv[4]) - float(sys.argv[3])
if not values:
    print(f"  no pings in {scan:.1f} s"); sys.exit()
values.sort()
over = sum(v > limit for v in values)
print(f"  {len(values)} pings in {scan:.1f} s: median {statistics.median(values):.1f} ms,"
      f" longest {values[-1]:.1f} ms, over {limit:.0f} ms {over}, unanswered at the end {unanswered}")
PY
# Who asked the share: the window's thread, the program's other threads (seen
# once a second), or the Wine server, which opens files for its clients, one
# request at a time for all of them.
ls "/proc/$pid/task" >>"$work/threads.txt" 2>/dev/null || true
sort -u -o "$work/threads.txt" "$work/threads.txt"
server_pid=$(for exe in /proc/[0-9]*/exe; do
    p=${exe#/proc/}; p=${p%/exe}
    case "$(readlink "$exe" 2>/dev/null)" in *wineserver*)
        { tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && echo "$p" ;;
    esac
done | head -n 1)
count() { awk "$@" "$work/callers.txt" | wc -l; }
window_calls=$(count -v tid="$pid" '$1 == tid')
program_calls=$(awk 'NR == FNR { mine[$1] = 1; next } $1 in mine' "$work/threads.txt" "$work/callers.txt" | wc -l)
server_calls=$(count -v tid="${server_pid:-none}" '$1 == tid')
say "$(wc -l <"$work/callers.txt") operations on the share: $window_calls by the window's thread," \
    "$((program_calls - window_calls)) by the program's other threads, $server_calls by the Wine server"
awk -v tid="$pid" '$1 == tid { print "    " $2 }' "$work/callers.txt" | sort | uniq -c | sort -rn | head -n 8
over=$(sed -n 's/.* over [0-9]* ms \([0-9]*\),.*/\1/p' "$work/pings-summary.txt")

status=0
if [ "$written" = no ]; then
    say "no listing written ${hung_wait} s after the scan began" >&2
    exit 1
fi
python3 - "$target" "$work/share-source" "$mode" <<'PY' || status=1
import os, sys
listing, source, mode = sys.argv[1:4]
data = open(listing, "rb").read()
lines = data[:-2].split(b"\r\n") if data else []
expected = set()
for folder, dirs, files in os.walk(source):
    relative = os.path.relpath(folder, source)
    prefix = "c:\\" + ("" if relative == "." else relative.replace("/", "\\") + "\\")
    expected |= {(prefix + name + "\\").encode() for name in dirs}
    expected |= {(prefix + name).encode() for name in files}
if mode == "hung":
    expected = {l for l in expected if not l.startswith(b"c:\\m-folder\\stalled\\") or l == b"c:\\m-folder\\stalled\\"}
missing = expected - set(lines)
extra = set(lines) - expected
if mode == "hung":
    # Folders listed with nothing beneath: the reads given up with the stalled one.
    listed = set(lines)
    empty = {l for l in listed if l.endswith(b"\\") and not any(o != l and o.startswith(l) for o in listed)}
    cut = {l for l in missing if any(l.startswith(folder) for folder in empty)}
    missing -= cut
    if cut:
        print(f"  {len(empty)} folders listed empty, {len(cut)} entries beneath them given up with the stalled read")
for l in sorted(missing)[:10]: print("  missing:", l.decode())
for l in sorted(extra)[:10]: print("  extra:", l.decode())
ok = not missing and not extra
print(f"  listing: {len(lines)} lines" + (", every entry of the share" if ok else ", NOT the share's entries"))
sys.exit(0 if ok else 1)
PY

wmctrl -c Trelvik
# Ended, or ending: the main thread gone, the process a zombie until the
# kernel lets go of a thread still in the stalled read.
ended_or_ending() {
    ! kill -0 "$pid" 2>/dev/null || [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" = Z ]
}
if ! wait_for 60 ended_or_ending; then
    say "the program did not end when its window was closed" >&2
    status=1
elif [ "$mode" = hung ]; then
    kill -9 "$share_pid" 2>/dev/null || true
    share_pid=
    if ! wait_for 20 sh -c "! kill -0 $pid"; then
        say "the program did not end once the share's server went" >&2
        status=1
    fi
fi
pid=

if [ "$window_calls" != 0 ]; then
    say "the window's thread asked the share $window_calls times" >&2
    status=1
fi
if [ "$mode" = slow ] && [ "${over:-1}" != 0 ] && [ "${SHARE_REPORT_ONLY:-0}" != 1 ]; then
    say "$over pings took longer than $limit ms" >&2
    status=1
fi
exit "$status"
