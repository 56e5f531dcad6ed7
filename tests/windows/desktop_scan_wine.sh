#!/bin/sh
# The real program of the deployed folder under Wine on an X server of its
# own, driven by keys as a user would (tests/windows/wine_desktop.sh): the
# listing of Wine's drive C: must hold, as a set, the lines of Wine's own
# "cmd /c dir /s /b /a c:\" (directories with their trailing "\"), each line
# ending in CR LF. Leaves a screenshot of the window after the scan, where
# the label shows the count.
# Run through tests/with-xvfb.sh:
#   desktop_scan_wine.sh <deployed folder> <work folder> <screenshot.png>
set -eu

folder=$(cd "$1" && pwd)
mkdir -p "$2"
work=$(cd "$2" && pwd)
screenshot=$3
here=$(dirname "$(realpath "$0")")

say() { echo "desktop scan under Wine: $*"; }
. "$here/wine_desktop.sh"
trap wine_desktop_cleanup EXIT

wine_desktop_start
scan_by_keys "$folder/trelvik.exe" "$work/out/listing" wine "$folder/trelvik.exe"
