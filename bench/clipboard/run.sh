#!/bin/sh
# Copying and pasting a listing past 2 GiB: the whole scan of a chain of
# LEVELS directories of 255-byte names (4,200 levels: about 2.1 GiB of
# listing) in the real window under its own X server and openbox, then Ctrl+A
# and Ctrl+C in the view and a paste of the clipboard by xclip. It prints how
# long Ctrl+C took to answer, how long the paste took against xclip serving
# the same bytes itself (the reference, run in the same script), the
# program's peak memory while serving against the text's size, and the
# longest wait of a request for the primary selection's targets sent every
# half second during the paste (it is answered between the chunks of the
# paste, INCR, by the same event loop that serves the window).
# Usage: bench/clipboard/run.sh BUILD_DIR [LEVELS]
set -eu
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
LEVELS=${2:-4200}
cmake --build "$BUILD" --target trelvik >/dev/null
DATA="$(pwd)/bench/data"
mkdir -p "$DATA"
chain="$DATA/chain-$LEVELS"
if [ ! -e "$chain.done" ]; then
    rm -rf "$chain"
    python3 bench/longlines/make_chain.py "$chain" "$LEVELS" 255
    touch "$chain.done"
fi
exec tests/with-xvfb.sh sh bench/clipboard/paste.sh "$(pwd)/$BUILD/trelvik" "$chain"
