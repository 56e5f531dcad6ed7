#!/bin/sh
# Installs the build into a tree of its own and checks the desktop file with
# desktop-file-validate (no error, warning or hint) and the AppStream metainfo
# with appstreamcli, pedantic: the tree must validate with nothing noted, the
# metainfo must name the desktop file and the program that the tree installs,
# and rate its content.
# (lintian checks the manual page when `make package` builds the package.)
# Usage: validate_installed.sh BUILD_DIR
set -eu
build=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cmake --install "$build" --prefix "$tree/usr" >/dev/null

status=0
fail() { echo "desktop metadata: $*" >&2; status=1; }

desktop="$tree/usr/share/applications/trelvik.desktop"
said=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate failed"
[ -z "$said" ] || fail "desktop-file-validate noted: $said"

said=$(appstreamcli validate-tree --no-net --pedantic "$tree" 2>&1) || fail "appstreamcli validate-tree failed"
echo "$said" | grep -q '^[EWIP]: ' && fail "appstreamcli noted: $said"

metainfo="$tree/usr/share/metainfo/org.trelvik.trelvik.metainfo.xml"
for installed in \
    "launchable type=\"desktop-id\">trelvik.desktop<:$desktop" \
    "binary>trelvik<:$tree/usr/bin/trelvik"; do
    grep -qF "${installed%%:*}" "$metainfo" || fail "the metainfo does not name ${installed#*:}"
    [ -e "${installed#*:}" ] || fail "${installed#*:} is not installed"
done
grep -qx 'Exec=trelvik' "$desktop" || fail "the desktop file does not start trelvik"
# Software centres hide an application without a content rating from some
# users; appstreamcli does not ask for one.
grep -qF '<content_rating type="oars-1.1"' "$metainfo" || fail "the metainfo has no OARS content rating"

[ "$status" -eq 0 ] && echo "desktop metadata: the installed desktop file and metainfo are clean"
exit "$status"
