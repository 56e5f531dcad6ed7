#!/bin/sh
# The walker against `find ROOT -fprint FILE` on a tree of about a million
# entries, made once under bench/data/ and kept for later runs.
# Usage: bench/walker/run.sh BUILD_DIR (a release build)
set -eu
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
BENCH="$BUILD/bench/walker/trelvik_bench_walker"
cmake --build "$BUILD" --target trelvik_bench_walker >/dev/null

DATA=bench/data
TREE="$DATA/walker-tree"
mkdir -p "$DATA"
if [ ! -e "$DATA/walker-tree.done" ]; then
    rm -rf "$TREE"
    echo "generating $TREE (once)"
    "$BENCH" generate "$TREE"
    touch "$DATA/walker-tree.done"
fi
"$BENCH" compare "$(pwd)/$TREE" "$(pwd)/$DATA/walker-find.txt"

# Memory on a chain 10,000 deep with a list that stores nothing, against the
# same walk of an empty directory.
if [ ! -e "$DATA/walker-chain.done" ]; then
    rm -rf "$DATA/walker-chain" "$DATA/walker-empty"
    "$BENCH" chain "$DATA/walker-chain" 10000
    mkdir -p "$DATA/walker-empty"
    touch "$DATA/walker-chain.done"
fi
"$BENCH" memory "$(pwd)/$DATA/walker-chain" "$(pwd)/$DATA/walker-empty"

# The longest pause of the window's messages inside one directory of a million files.
if [ ! -e "$DATA/walker-flat.done" ]; then
    rm -rf "$DATA/walker-flat"
    echo "generating $DATA/walker-flat (once)"
    "$BENCH" flat "$DATA/walker-flat" 1000000
    touch "$DATA/walker-flat.done"
fi
"$BENCH" gaps "$(pwd)/$DATA/walker-flat"
