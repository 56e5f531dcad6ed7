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
