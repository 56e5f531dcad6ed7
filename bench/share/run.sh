#!/bin/sh
# The window's answers to the window manager's ping (_NET_WM_PING, every
# 100 ms) during a scan of a drive that holds a slow share: a FUSE file system
# (tests/fuse) whose every operation answers after SHARE_DELAY_MS (200), with
# SHARE_ENTRIES (302) entries, mounted inside a local tree of TREE_ENTRIES
# (20,000), under openbox on an X server of its own. SHARE_REFERENCE names an
# earlier build's program to run in alternating rounds against this one.
# Usage: bench/share/run.sh BUILD_DIR (a release build)
set -eu
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
cmake --build "$BUILD" --target trelvik trelvik_ping_probe trelvik_test_fuse >/dev/null
if [ ! -e /dev/fuse ]; then
    echo "share: skipped, no /dev/fuse"
    exit 0
fi
exec tests/with-xvfb.sh sh bench/share/pings.sh "$BUILD"
