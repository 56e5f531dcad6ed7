#!/bin/sh
# The X server of with-xvfb.sh must take every client, also one that connects
# just as the last one leaves: the desktop tests end the program and then start
# a window manager. Three clients connect and leave over and over at once, so
# that one often arrives as another leaves; a server that resets when its last
# client goes turns a few of them away in nearly every run.
# Usage: with-xvfb.sh xvfb_keeps_accepting.sh
set -eu
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

connect_repeatedly() {
    refused=0
    for _ in $(seq 1 150); do
        xdpyinfo >/dev/null 2>&1 || refused=$((refused + 1))
    done
    echo "$refused" > "$dir/$1"
}

connect_repeatedly a & connect_repeatedly b & connect_repeatedly c &
wait
refused=$(( $(cat "$dir/a") + $(cat "$dir/b") + $(cat "$dir/c") ))
if [ "$refused" -ne 0 ]; then
    echo "the X server turned away $refused of 450 connections" >&2
    exit 1
fi
echo "the X server took all 450 connections"
