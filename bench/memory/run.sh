#!/bin/sh
# Address space: what the program maps once its window shows, against a plain
# Qt 6 window with a label (the reference), both on their own X server with
# the desktop's GTK platform theme on a session bus, rounds alternating; then
# the whole scan of a 1M-entry tree (bench/scan's "made" tree) under real
# address-space limits (RLIMIT_AS, set by prlimit), each run told as the
# listing whole or not.
# Usage: bench/memory/run.sh BUILD_DIR [LIMITS_MIB]
# BUILD_DIR must have the tests on (the plain window is built with them):
# `make test` leaves one in build-plain.
set -eu
cd "$(dirname "$0")/../.."
BUILD=${1:-build-plain}
LIMITS=${2:-"400 350"}
cmake --build "$BUILD" --target trelvik trelvik_plain_window >/dev/null
DATA="$(pwd)/bench/data"
mkdir -p "$DATA"
tree="$DATA/scan-tree-1000000"
if [ ! -e "$tree.done" ]; then
    rm -rf "$tree"
    python3 bench/scan/make_tree.py "$tree" 1000000 >/dev/null
    touch "$tree.done"
fi
exec tests/with-xvfb.sh sh bench/memory/limits.sh "$(pwd)/$BUILD/trelvik" \
    "$(pwd)/$BUILD/tests/memory/trelvik_plain_window" "$tree" "$LIMITS"
