#!/bin/sh
# The whole program for Windows, window included, against the Qt for Windows
# that scripts/build-qt-windows.sh keeps in its cache: cross-built, its
# window's tests run under Wine on Qt's offscreen platform, deployed as a
# folder that runs on Windows as it is, and that folder's program driven by
# keys under Wine on an X server of its own (tests/windows/desktop_scan_wine.sh).
# Without that Qt in the cache (building it takes long; `make qt-windows`
# does it once), the window's code is compiled for Windows against Debian's
# Qt headers instead (scripts/check-windows-gui.sh), and this says so.
#   scripts/test-windows-gui.sh <build folder> [jobs]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
build=$(cd "$1" && pwd)
jobs=${2:-2}

if ! prefix=$("$root/scripts/build-qt-windows.sh" --cached 2>/dev/null); then
    echo "test-windows: SKIPPED linking, testing and running the window for Windows:" \
         "no Qt for Windows in the cache. Run 'make qt-windows' once to build it" \
         "(see the README for how long it takes); the window's code is only compiled now."
    "$root/scripts/check-windows-gui.sh" "$build/gui-check" "$jobs"
    exit 0
fi
echo "test-windows: the whole program against Qt for Windows in $prefix"

launcher=""
command -v ccache >/dev/null 2>&1 && launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
# shellcheck disable=SC2086
cmake -S "$root" -B "$build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64-qt.cmake" \
      -DTRELVIK_QT_PREFIX="$prefix" -DCMAKE_CROSSCOMPILING_EMULATOR=wine \
      -DCMAKE_BUILD_TYPE=Release -DTRELVIK_BENCH=OFF $launcher
cmake --build "$build" -j "$jobs"

# The window's tests; the layers below are tested by the static build.
"$root/scripts/test-windows.sh" "$build" "$jobs" tests/richedit tests/forms tests/strings tests/ui

# The folder a Windows user gets.
rm -rf "$build/Trelvik"
cmake --install "$build" --prefix "$build/Trelvik" >/dev/null
echo "test-windows: deployed folder $build/Trelvik," \
     "$(du -sk "$build/Trelvik" | cut -f1) KiB in $(find "$build/Trelvik" -type f | wc -l) files"

"$root/tests/with-xvfb.sh" "$root/tests/windows/desktop_scan_wine.sh" "$build/Trelvik" \
    "$build/tests/windows/trelvik_window_texts.exe" "$build/desktop-scan" \
    "$build/desktop-scan/screenshot.png"
