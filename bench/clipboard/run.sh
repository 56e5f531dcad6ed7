#!/bin/sh
# Copying and pasting a listing past 2 GiB: the whole scan of a chain of
# LEVELS directories of 255-byte names (4,200 levels: about 2.1 GiB of
# listing) in the real window under its own X server and openbox, then Ctrl+A
# and Ctrl+C in the view and two pastes of the clipboard: by xclip, which
# gathers the whole text in memory before writing it, and by
# trelvik_paste_receiver, which writes each piece to the file as it comes
# (what the program's serving costs, with little of the receiver's). For
# each it prints the wall time and MB/s against xclip serving the same bytes
# itself to the same receiver (the reference, run in the same script), whether
# the paste is byte for byte the listing, the program's peak resident memory
# while serving against the text's size, and how long requests for the
# primary selection's targets, sent every 100 ms during the paste, waited
# (the median and the longest): they are answered by the event loop that
# serves the window, between the pieces of the paste.
# Usage: bench/clipboard/run.sh BUILD_DIR [LEVELS]
set -eu
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
LEVELS=${2:-4200}
cmake --build "$BUILD" --target trelvik trelvik_paste_receiver >/dev/null
DATA="$(pwd)/bench/data"
mkdir -p "$DATA"
chain="$DATA/chain-$LEVELS"
if [ ! -e "$chain.done" ]; then
    rm -rf "$chain"
    python3 bench/longlines/make_chain.py "$chain" "$LEVELS" 255
    touch "$chain.done"
fi
exec tests/with-xvfb.sh sh bench/clipboard/paste.sh "$(pwd)/$BUILD/trelvik" \
    "$(pwd)/$BUILD/bench/clipboard/trelvik_paste_receiver" "$chain"
