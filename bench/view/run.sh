#!/bin/sh
# The listing view's benchmark against the release build in $1 (default:
# build); a line count for the appends and one for the jumps may follow. It
# runs under its own Xvfb, so that every repaint goes through a real X server
# as it does on a desktop. Then the line store alone on a real listing (the
# paths under /usr).
set -eu
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
[ $# -gt 0 ] && shift
cmake --build "$BUILD" --target trelvik_view_bench trelvik_store_bench >/dev/null
xvfb-run -a -s "-screen 0 1024x768x24" "$BUILD/bench/view/trelvik_view_bench" "$@"
LISTING=$(mktemp)
trap 'rm -f "$LISTING"' EXIT
find /usr > "$LISTING" 2>/dev/null || true
echo "line store on the paths under /usr:"
"$BUILD/bench/view/trelvik_store_bench" "$LISTING"
