#!/bin/sh
# Run by bench/share/run.sh on its own X server.
set -eu
BUILD=$1
here=$(pwd)/tests/scan
. "$here/desktop_common.sh"
probe=$BUILD/bench/share/trelvik_ping_probe
server=$BUILD/tests/fuse/trelvik_test_fuse
rounds=${SHARE_ROUNDS:-3}
work=$(mktemp -d)
pid=
share_pid=
cleanup() {
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
    [ -z "$share_pid" ] || kill -9 "$share_pid" 2>/dev/null || true
    umount -l "$work/drive/share" 2>/dev/null || fusermount3 -uz "$work/drive/share" 2>/dev/null || true
    [ -z "${wm:-}" ] || kill "$wm" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

python3 - "$work/drive" "$work/share-source" "${TREE_ENTRIES:-20000}" "${SHARE_ENTRIES:-302}" <<'PY'
import os, random, sys
def grow(root, entries, seed):
    random.seed(seed)
    folders = [root]
    os.makedirs(root, exist_ok=True)
    for i in range(entries):
        parent = random.choice(folders)
        path = os.path.join(parent, f"e{i}")
        if random.random() < 0.08:
            os.mkdir(path)
            folders.append(path)
        else:
            open(path, "wb").close()
grow(sys.argv[1], int(sys.argv[3]), 1)
grow(sys.argv[2], int(sys.argv[4]), 2)
PY
mkdir "$work/drive/share"
"$server" --delay-ms="${SHARE_DELAY_MS:-200}" -o entry_timeout=0,attr_timeout=0 \
    "$work/share-source" "$work/drive/share" 2>"$work/share.log" &
share_pid=$!
tries=0
until grep -q " $work/drive/share " /proc/mounts; do
    tries=$((tries + 1))
    [ "$tries" -le 100 ] || { echo "the share did not mount" >&2; cat "$work/share.log" >&2; exit 1; }
    sleep 0.1
done
start_window_manager

# One scan by program $1: the pings' answers in $2, one line each.
scan() {
    program=$1
    rm -f "$work/stop" "$work/listing.txt"
    open_save_dialog "$work/drive"
    focus_on "$dialog"
    xdotool type --delay 5 "$work/listing.txt"
    "$probe" "$main_window" 100 "$work/stop" >"$2" &
    probe_pid=$!
    started=$(date +%s.%N)
    xdotool key Return
    wait_for 600 test -s "$work/listing.txt"
    ended=$(date +%s.%N)
    touch "$work/stop"
    wait "$probe_pid"
    echo "$started $ended" >"$2.time"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=
}

summary() { # name files...
    name=$1; shift
    cat "$@" | python3 -c '
import statistics, sys
name = sys.argv[1]
values = []; unanswered = 0
for line in sys.stdin:
    parts = line.split()
    values.append(float(parts[0])); unanswered += len(parts) > 1
values.sort()
over = sum(v > 100 for v in values)
print(f"  {name:<10} {len(values):>5} pings: median {statistics.median(values):7.1f} ms,"
      f" 99th {values[int(0.99 * (len(values) - 1))]:7.1f} ms, longest {values[-1]:8.1f} ms,"
      f" over 100 ms {over} ({100 * over / len(values):.1f}%), unanswered at the end {unanswered}")
' "$name"
}

echo "pings every 100 ms during a scan of $work/drive (${TREE_ENTRIES:-20000} entries) holding a share" \
     "of ${SHARE_ENTRIES:-302} entries at ${SHARE_DELAY_MS:-200} ms per operation; $rounds rounds"
for round in $(seq 1 "$rounds"); do
    scan "$(pwd)/$BUILD/trelvik" "$work/this.$round"
    [ -z "${SHARE_REFERENCE:-}" ] || scan "$SHARE_REFERENCE" "$work/reference.$round"
done
for who in this ${SHARE_REFERENCE:+reference}; do
    summary "$who" $(for round in $(seq 1 "$rounds"); do echo "$work/$who.$round"; done)
    for round in $(seq 1 "$rounds"); do
        set -- $(cat "$work/$who.$round.time")
        python3 -c "import sys; print(f'    round $round: scan {float(sys.argv[2]) - float(sys.argv[1]):.1f} s')" "$1" "$2"
    done
done
