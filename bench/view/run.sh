#!/bin/sh
# The listing view's benchmark against the release build in $1 (default:
# build); a line count may follow. It runs under its own Xvfb, so that every
# repaint goes through a real X server as it does on a desktop.
set -eu
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
[ $# -gt 0 ] && shift
cmake --build "$BUILD" --target trelvik_view_bench >/dev/null
xvfb-run -a -s "-screen 0 1024x768x24" "$BUILD/bench/view/trelvik_view_bench" "$@"
