#!/bin/sh
# Builds what tests/windows/share_wine.sh needs on this machine (the tests'
# FUSE file system and the ping probe of bench/share, both for the host) and
# runs it on an X server of its own.
#   share_test.sh <deployed folder> <work folder> slow|hung
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$2/host"
work=$(cd "$2" && pwd)
if [ ! -e /dev/fuse ]; then
    echo "share under Wine: skipped, no /dev/fuse"
    exit 0
fi
# shellcheck disable=SC2046
c++ -std=c++20 -O2 -pthread "$root/tests/fuse/trelvik_test_fuse.cpp" -o "$work/host/trelvik_test_fuse" \
    $(pkg-config --cflags --libs fuse3)
c++ -std=c++20 -O2 "$root/bench/share/PingProbe.cpp" -o "$work/host/trelvik_ping_probe" -lxcb
exec "$root/tests/with-xvfb.sh" "$root/tests/windows/share_wine.sh" "$1" "$work" \
    "$work/host/trelvik_test_fuse" "$work/host/trelvik_ping_probe" "$3"
