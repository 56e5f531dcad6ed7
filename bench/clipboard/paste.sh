#!/bin/sh
# The part of bench/clipboard/run.sh that runs on its X server.
# Usage: paste.sh PROGRAM RECEIVER DRIVE
# ROUNDS (3) rounds of the pastes by trelvik_paste_receiver, the first
# XCLIP_ROUNDS (1) of them with a paste by xclip too.
set -eu
program=$1
receiver=$2
drive=$3
ROUNDS=${ROUNDS:-3}
XCLIP_ROUNDS=${XCLIP_ROUNDS:-1}
here="$(pwd)/tests/scan"
work=$(mktemp -d)
pid=
wm=
trap 'kill $pid $wm 2>/dev/null || true; rm -rf "$work"' EXIT
. "$here/desktop_common.sh"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
status_kib() { awk -v field="$1:" '$1 == field { print $2 }' "/proc/$pid/status"; }

start_window_manager
open_save_dialog "$drive"
focus_on "$dialog"
xdotool type --delay 10 "$work/listing.txt"
xdotool key Return
# The save is the scan's last step: the file stops growing.
size=-1
while :; do
    sleep 3
    now_size=$(stat -c %s "$work/listing.txt" 2>/dev/null || echo 0)
    [ "$now_size" = "$size" ] && [ "$now_size" -gt 0 ] && break
    size=$now_size
done
tr -d '\r' < "$work/listing.txt" > "$work/expected.txt"
rm -f "$work/listing.txt"
text_bytes=$(stat -c %s "$work/expected.txt")

floating_view() { xdotool search --all --onlyvisible --pid "$pid" --name '^c:' 2>/dev/null; }
xdotool mousemove --window "$main_window" 200 100 click 1
wait_for 60 floating_view
focus_on "$(floating_view | head -n 1)"
xdotool key ctrl+a
wait_for 120 sh -c 'xclip -o -selection primary -t TARGETS | grep -q text/plain'

copy_start=$(now)
xdotool key ctrl+c
wait_for 600 sh -c 'xclip -o -selection clipboard -t TARGETS | grep -q text/plain'
copy_end=$(now)

# One paste into $work/pasted.txt by the command given, timed. For the
# program's pastes (of the clipboard), also its peak resident memory during it
# (writing 5 to clear_refs resets VmHWM) and a probe that asks for the
# clipboard's targets every 100 ms meanwhile. Appends a line to $work/$1:
# seconds, byte for byte (1 or 0), peak KiB, probes answered, their median and
# longest wait.
measure_paste() { # log command...
    log=$1; shift
    prober=
    case "$log" in ours_*)
        echo 5 > "/proc/$pid/clear_refs"
        "$receiver" probe CLIPBOARD 100 > "$work/probes" &
        prober=$!
        sleep 0.5 ;;
    esac
    t0=$(now)
    "$@"
    t1=$(now)
    probes="0 0 0"
    peak=0
    if [ -n "$prober" ]; then
        kill -TERM "$prober"
        wait "$prober" || true
        probes=$(cat "$work/probes")
        peak=$(status_kib VmHWM)
    fi
    same=0
    cmp -s "$work/pasted.txt" "$work/expected.txt" && same=1
    rm -f "$work/pasted.txt"
    echo "$(elapsed "$t0" "$t1") $same $peak $probes" >> "$work/$log"
}
# The program serves the clipboard; the reference, xclip serving the same
# bytes itself, serves the primary selection, so that the rounds can
# alternate without another Ctrl+C.
xclip_paste() { xclip -o -selection "$1" > "$work/pasted.txt"; }
lean_paste() { "$receiver" paste "$1" UTF8_STRING "$work/pasted.txt" > /dev/null; }
xclip -selection primary -i < "$work/expected.txt"

rss_before=$(status_kib VmRSS)
round=1
while [ "$round" -le "$ROUNDS" ]; do
    measure_paste ours_lean lean_paste CLIPBOARD
    measure_paste ref_lean lean_paste PRIMARY
    if [ "$round" -le "$XCLIP_ROUNDS" ]; then
        measure_paste ours_xclip xclip_paste clipboard
        measure_paste ref_xclip xclip_paste primary
    fi
    round=$((round + 1))
done

# best, median and whether every round was byte for byte, of column 1 of a log
summary() {
    sort -n "$work/$1" | awk '{ t[NR] = $1; all = all && $2 } BEGIN { all = 1 }
        END { printf "%s %s %d", t[1], t[int((NR + 1) / 2)], all }'
}
# the highest peak and the probes: answered in all, the median of the
# rounds' medians, the longest wait
program_side() {
    median=$(awk '{ print $5 }' "$work/$1" | sort -n | awk '{ m[NR] = $1 } END { print m[int((NR + 1) / 2)] }')
    awk -v median="$median" '{ if ($3 > peak) peak = $3; n += $4; if ($6 > worst) worst = $6 }
        END { printf "%d %d %.4f %.4f", peak, n, median, worst }' "$work/$1"
}
report() { # label ours reference
    set -- "$1" $(summary "$2") $(summary "$3") $(program_side "$2") "$(wc -l < "$work/$2")"
    awk -v label="$1" -v ob="$2" -v om="$3" -v os="$4" -v rb="$5" -v rm="$6" -v rs="$7" \
        -v peak="$8" -v probes="$9" -v pmed="${10}" -v pworst="${11}" -v rounds="${12}" \
        -v bytes="$text_bytes" 'BEGIN {
        printf "%s, %d round(s): best %.1f s (%.0f MB/s), median %.1f s; xclip serving the same bytes: best %.1f s, median %.1f s; ratio best %.2f, median %.2f; byte for byte: %s (reference: %s)\n",
               label, rounds, ob, bytes / 1e6 / ob, om, rb, rm, ob / rb, om / rm, os ? "yes" : "NO", rs ? "yes" : "NO"
        printf "  program peak resident while serving: %.0f MiB, %.2fx the text; clipboard targets asked during the pastes: %d, answered in %.4f s (median), longest wait %.3f s\n",
               peak / 1024, peak * 1024 / bytes, probes, pmed, pworst
    }'
}
printf "text: %.1f MiB (%.2f GiB)\n" "$(awk -v b="$text_bytes" 'BEGIN { print b / 1048576 }')" \
    "$(awk -v b="$text_bytes" 'BEGIN { print b / 1073741824 }')"
echo "Ctrl+C answered in $(elapsed "$copy_start" "$copy_end") s; program resident before the pastes: $((rss_before / 1024)) MiB"
report "paste received piece by piece into a file" ours_lean ref_lean
report "paste received by xclip (which holds the whole text until the end)" ours_xclip ref_xclip
