#!/bin/sh
# The whole scan in the real window under Xvfb against `find ROOT -fprint FILE`
# on the same tree, at about 100,000 and 1,000,000 entries.
# Usage: bench/scan/run.sh BUILD_DIR (a release build)
set -eu
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
BENCH="$(pwd)/$BUILD/bench/scan/trelvik_bench_scan"
cmake --build "$BUILD" --target trelvik_bench_scan >/dev/null

DATA="$(pwd)/bench/data"
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
mkdir -p "$DATA"

best_of() { # runs "$@" five times, prints the fastest wall time in seconds
    best=""
    for _ in 1 2 3 4 5; do
        start=$(date +%s.%N)
        "$@"
        end=$(date +%s.%N)
        best=$(echo "$start $end $best" | awk '{t = $2 - $1; if ($3 == "" || t < $3) print t; else print $3}')
    done
    echo "$best"
}

printf '%-10s %9s %9s %9s %7s %10s %10s %9s %s\n' entries lines find_s scan_s ratio us/entry peak_MiB file_MiB "peak<=2*file+80"
per_entry_small=""
for size in 100000 1000000; do
    tree="$DATA/scan-tree-$size"
    if [ ! -e "$tree.done" ]; then
        rm -rf "$tree"
        python3 bench/scan/make_tree.py "$tree" "$size" >/dev/null
        touch "$tree.done"
    fi
    find_seconds=$(best_of find "$tree" -fprint "$OUT/find.txt")
    best=""
    for _ in 1 2 3 4 5; do
        result=$(TRELVIK_DRIVE_C="$tree" xvfb-run -a -s "-screen 0 1024x768x24" "$BENCH" "$OUT/listing.txt")
        seconds=$(echo "$result" | cut -d' ' -f1)
        if [ -z "$best" ] || [ "$(echo "$seconds $best" | awk '{print ($1 < $2)}')" = 1 ]; then
            best=$seconds; best_result=$result
        fi
    done
    lines=$(echo "$best_result" | cut -d' ' -f2)
    peak_kib=$(echo "$best_result" | cut -d' ' -f3)
    file_bytes=$(stat -c %s "$OUT/listing.txt")
    echo "$size $lines $find_seconds $best $peak_kib $file_bytes" | awk '{
        printf "%-10d %9d %9.3f %9.3f %7.2f %10.2f %10.1f %9.1f %s\n", $1, $2, $3, $4, $4 / $3,
               $4 / $2 * 1e6, $5 / 1024, $6 / 1048576,
               ($5 * 1024 <= 2 * $6 + 80 * 1048576) ? "yes" : "no"}'
    per_entry=$(echo "$best $lines" | awk '{print $1 / $2}')
    if [ -z "$per_entry_small" ]; then
        per_entry_small=$per_entry
    else
        echo "$per_entry $per_entry_small" | awk '{printf "time per entry at 1M / at 100k: %.2f (target <= 1.2)\n", $1 / $2}'
    fi
done
echo "targets: scan/find <= 1.5 at both sizes; peak <= 2 * listing file + 80 MiB"
