#!/bin/sh
# The whole program for Windows, window included, against the Qt for Windows
# that scripts/build-qt-windows.sh keeps in its cache: cross-built, its
# window's tests run under Wine on Qt's offscreen platform, deployed as a
# folder that runs on Windows as it is, and that folder's program driven by
# keys under Wine on an X server of its own (tests/windows/desktop_scan_wine.sh);
# then the packages a Windows user downloads, made by CPack from the same
# install rules, installed, started, scanned, upgraded and uninstalled under
# Wine (tests/windows/package_wine.sh).
# It needs that Qt in the cache: `make qt-windows` (or `make test-windows`,
# which runs this) builds it.
#   scripts/test-windows-gui.sh <build folder> [jobs]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
build=$(cd "$1" && pwd)
jobs=${2:-2}

if ! prefix=$("$root/scripts/build-qt-windows.sh" --cached); then
    echo "test-windows-gui: no Qt for Windows in the cache: run 'make qt-windows' first" >&2
    exit 1
fi
echo "test-windows: the whole program against Qt for Windows in $prefix"

launcher=""
command -v ccache >/dev/null 2>&1 && launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
# shellcheck disable=SC2086
cmake -S "$root" -B "$build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64-qt.cmake" \
      -DTRELVIK_QT_PREFIX="$prefix" -DCMAKE_CROSSCOMPILING_EMULATOR="$root/tests/windows/run_under_wine.sh" \
      -DCMAKE_BUILD_TYPE=Release -DTRELVIK_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
      $launcher
cmake --build "$build" -j "$jobs"

# The window's tests; the layers below are tested by the static build.
folders=""
for folder in tests/richedit tests/forms tests/strings tests/ui; do
    [ ! -f "$build/$folder/CTestTestfile.cmake" ] || folders="$folders $folder"
done
# shellcheck disable=SC2086
"$root/scripts/test-windows.sh" "$build" "$jobs" $folders

# The folder a Windows user gets.
rm -rf "$build/Trelvik"
cmake --install "$build" --prefix "$build/Trelvik" >/dev/null
echo "test-windows: deployed folder $build/Trelvik," \
     "$(du -sk "$build/Trelvik" | cut -f1) KiB in $(find "$build/Trelvik" -type f | wc -l) files"

"$root/tests/with-xvfb.sh" "$root/tests/windows/desktop_scan_wine.sh" "$build/Trelvik" \
    "$build/desktop-scan" "$build/desktop-scan/screenshot.png"

# The packages, and an older version of the installer to upgrade from: the
# same package under a lower version.
rm -rf "$build"/trelvik-*-x64* "$build/package-older"
(cd "$build" && cpack >/dev/null)
(cd "$build" && cpack -G External -D CPACK_PACKAGE_VERSION=0.0.1 -B "$build/package-older" >/dev/null)
msi=$(ls "$build"/trelvik-*-x64.msi)
zip=$(ls "$build"/trelvik-*-x64-portable.zip)
echo "test-windows: packages $(basename "$msi") ($(stat -c %s "$msi") bytes)" \
     "and $(basename "$zip") ($(stat -c %s "$zip") bytes)"
"$root/tests/with-xvfb.sh" "$root/tests/windows/package_wine.sh" "$msi" \
    "$build/package-older/trelvik-0.0.1-x64.msi" "$zip" "$build/package-test"

# The deployed program on a share slow to list and on one with a folder that
# never lists, as drive C: (tests/windows/share_wine.sh): the window answers
# the window manager throughout, the scan ends, and so does the program.
for mode in slow hung; do
    "$root/tests/windows/share_test.sh" "$build/Trelvik" "$build/share-$mode" "$mode"
done
