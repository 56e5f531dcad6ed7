#!/bin/sh
# The paced message pump: the whole scan in the real window under Xvfb with the
# pump at one dispatch per millisecond and at one per display frame, in
# alternating rounds, with how long events posted during the walk waited.
# Usage: bench/pump/run.sh BUILD_DIR (a release build) [ENTRIES, default 100000]
set -eu
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
SIZE=${2:-100000}
BENCH="$(pwd)/$BUILD/bench/pump/trelvik_bench_pump"
cmake --build "$BUILD" --target trelvik_bench_pump >/dev/null

tree="$(pwd)/bench/data/pump-tree-$SIZE"
if [ ! -e "$tree.done" ]; then
    rm -rf "$tree"
    python3 bench/scan/make_tree.py "$tree" "$SIZE" >/dev/null
    touch "$tree.done"
fi
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

for round in 1 2 3; do
    for interval_us in 1000 16667; do
        printf '%s ' "$interval_us"
        TRELVIK_DRIVE_C="$tree" xvfb-run -a -s "-screen 0 1024x768x24" \
            "$BENCH" "$OUT/listing.txt" "$interval_us" 2>/dev/null
    done
done > "$OUT/rounds.txt"

echo "pump at $SIZE entries, 3 alternating rounds (seconds: whole scan; ms: wait of events posted every 7 ms during the walk)"
printf '%-12s %8s %8s %10s %10s %10s\n' interval best_s median_s worst_ms p99_ms median_ms
for interval_us in 1000 16667; do
    grep "^$interval_us " "$OUT/rounds.txt" | sort -n -k2 | awk -v us="$interval_us" '
        { s[NR] = $2; worst = ($5 > worst ? $5 : worst); p99 = ($6 > p99 ? $6 : p99); med[NR] = $7 }
        END { printf "%-12s %8.2f %8.2f %10.1f %10.1f %10.1f\n", us " us", s[1], s[2], worst, p99, med[2] }'
done
