#!/bin/sh
# The part of bench/clipboard/run.sh that runs on its X server.
# Usage: paste.sh PROGRAM DRIVE
set -eu
program=$1
drive=$2
here="$(pwd)/tests/scan"
work=$(mktemp -d)
pid=
wm=
trap 'kill $pid $wm 2>/dev/null || true; rm -rf "$work"' EXIT
. "$here/desktop_common.sh"

now() { date +%s.%N; }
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

# The peak from here on: writing 5 to clear_refs resets VmHWM.
echo 5 > "/proc/$pid/clear_refs"
rss_before=$(status_kib VmRSS)
probe_log="$work/probes"
: > "$probe_log"
(
    while :; do
        t0=$(now)
        xclip -o -selection primary -t TARGETS >/dev/null 2>&1 || true
        t1=$(now)
        echo "$t0 $t1" >> "$probe_log"
        sleep 0.5
    done
) &
prober=$!
paste_start=$(now)
xclip -o -selection clipboard > "$work/pasted.txt"
paste_end=$(now)
kill "$prober" 2>/dev/null || true
peak=$(status_kib VmHWM)
same=no
cmp -s "$work/pasted.txt" "$work/expected.txt" && same=yes
rm -f "$work/pasted.txt"

# The reference: xclip serving the same bytes itself.
xclip -selection clipboard -i < "$work/expected.txt"
sleep 1
ref_start=$(now)
xclip -o -selection clipboard > "$work/pasted.txt"
ref_end=$(now)
rm -f "$work/pasted.txt"

awk -v bytes="$text_bytes" -v c0="$copy_start" -v c1="$copy_end" -v p0="$paste_start" -v p1="$paste_end" \
    -v r0="$ref_start" -v r1="$ref_end" -v peak="$peak" -v before="$rss_before" -v same="$same" \
    -v probes="$probe_log" 'BEGIN {
    worst = 0; count = 0
    while ((getline line < probes) > 0) { split(line, t, " "); d = t[2] - t[1]; if (d > worst) worst = d; count++ }
    printf "text: %.1f MiB (%.2f GiB)\n", bytes / 1048576, bytes / 1073741824
    printf "Ctrl+C answered in %.3f s\n", c1 - c0
    printf "paste: %.1f s (%.0f MB/s), xclip serving the same bytes: %.1f s; ratio %.2f; byte for byte: %s\n",
           p1 - p0, bytes / 1e6 / (p1 - p0), r1 - r0, (p1 - p0) / (r1 - r0), same
    printf "program resident: %.0f MiB before the paste, peak %.0f MiB during it: %.2fx the text\n",
           before / 1024, peak / 1024, peak * 1024 / bytes
    printf "primary-selection probes during the paste: %d, longest wait %.3f s\n", count, worst
}'
