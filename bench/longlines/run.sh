#!/bin/sh
# Very long lines against ordinary ones: the whole scan in the real window
# under Xvfb of a chain of 2,050 directories of 255-byte names (lines up to
# half a megabyte, a listing of about 0.5 GB), against an ordinary tree,
# compared per byte of listing: time and peak memory. Rounds alternate
# (ordinary, chain, ordinary, chain, ...); best and median are reported.
# Usage: bench/longlines/run.sh BUILD_DIR [ORDINARY_ENTRIES]
# ORDINARY_ENTRIES defaults to 1,000,000 (a listing of about 70 MB, the scan
# benchmark's tree); 7,500,000 gives an ordinary listing of the chain's size.
set -eu
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
ENTRIES=${2:-1000000}
ROUNDS=3
BENCH="$(pwd)/$BUILD/bench/scan/trelvik_bench_scan"
cmake --build "$BUILD" --target trelvik_bench_scan >/dev/null

DATA="$(pwd)/bench/data"
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
mkdir -p "$DATA"

chain="$DATA/chain-2050"
if [ ! -e "$chain.done" ]; then
    rm -rf "$chain"
    python3 bench/longlines/make_chain.py "$chain" 2050 255
    touch "$chain.done"
fi
tree="$DATA/scan-tree-$ENTRIES"
if [ ! -e "$tree.done" ]; then
    rm -rf "$tree"
    python3 bench/scan/make_tree.py "$tree" "$ENTRIES" >/dev/null
    touch "$tree.done"
fi

# Prints: seconds lines peak_KiB baseline_KiB listing_bytes
scan() {
    result=$(TRELVIK_DRIVE_C="$1" xvfb-run -a -s "-screen 0 1024x768x24" "$BENCH" "$OUT/listing.txt")
    # The scan bench prints: accepted_ns returned_ns lines peak_KiB idle_KiB cpu_us label
    echo "$result" | awk -v bytes="$(stat -c %s "$OUT/listing.txt")" \
        '{ printf "%.3f %d %d %d %d\n", ($2 - $1) / 1e9, $3, $4, $5, bytes }'
    rm -f "$OUT/listing.txt"
}

round=0
while [ "$round" -lt "$ROUNDS" ]; do
    scan "$tree" >> "$OUT/ordinary"
    scan "$chain" >> "$OUT/chain"
    round=$((round + 1))
done

# Prints: best_s median_s listing_MiB lines peak_MiB (peak of the best run)
summary() {
    sort -n -k1 "$1" | awk '{ s[NR] = $1; if (NR == 1) { lines = $2; peak = $3; bytes = $5 } }
        END { printf "%.3f %.3f %.1f %d %.1f\n", s[1], s[int((NR + 1) / 2)],
                     bytes / 1048576, lines, peak / 1024 }'
}

printf '%-9s %9s %9s %11s %9s %9s %10s %12s\n' tree lines best_s median_s listing_MiB \
    peak_MiB ms/MiB peak/listing
ordinary=$(summary "$OUT/ordinary")
chain_row=$(summary "$OUT/chain")
for row in "ordinary $ordinary" "chain $chain_row"; do
    echo "$row" | awk '{ printf "%-9s %9d %9.3f %9.3f %11.1f %9.1f %10.2f %12.2f\n",
                         $1, $5, $2, $3, $4, $6, $2 / $4 * 1000, $6 / $4 }'
done
echo "$ordinary $chain_row" | awk '{
    printf "chain / ordinary, time per listing byte: best %.2f, median %.2f (target about 1)\n",
           ($6 / $8) / ($1 / $3), ($7 / $8) / ($2 / $3) }'
