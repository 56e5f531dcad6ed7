#!/bin/sh
# Builds the Debian package (trelvik_VERSION_ARCH.deb) in BUILD_DIR with
# Debian's hardening flags, then checks it: lintian, which must find no error
# and no warning, and the AppStream tree that the package installs.
# Usage: build-package.sh [BUILD_DIR] [JOBS]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-package}
jobs=${2:-$(nproc)}

# The flags Debian builds its own packages with (fortified, relro, bindnow);
# no -g, as the package's binary is stripped.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
export DEB_CXXFLAGS_MAINT_STRIP=-g
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTRELVIK_TESTS=OFF -DTRELVIK_BENCH=OFF \
      -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
      -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
      -DCMAKE_STRIP="$(pwd)/scripts/package-strip.sh"
cmake --build "$build" -j "$jobs"
rm -f "$build"/trelvik_*.deb
(cd "$build" && cpack)
deb=$(ls "$build"/trelvik_*.deb)

echo "build-package: lintian $deb"
lintian --fail-on error,warning --display-info --pedantic "$deb"

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"
appstreamcli validate-tree --no-net --pedantic "$tree"
desktop-file-validate "$tree/usr/share/applications/trelvik.desktop"

echo "build-package: $deb ($(stat -c %s "$deb") bytes)"
dpkg-deb -f "$deb" Depends Recommends
