#!/bin/sh
# Builds the Windows packages in BUILD_DIR: trelvik-VERSION-x64.msi, the
# Windows Installer package (wixl), and trelvik-VERSION-x64-portable.zip,
# both made by CPack from the install rules that deploy the folder
# (cmake/PackagingWindows.cmake), against the Qt for Windows that
# scripts/build-qt-windows.sh keeps in its cache. Then shows what the
# installer holds. `make test-windows` installs, runs and uninstalls them
# under Wine (tests/windows/package_wine.sh).
# Usage: build-package-windows.sh [BUILD_DIR] [JOBS]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-package-windows}
jobs=${2:-$(nproc)}

if ! prefix=$("$root/scripts/build-qt-windows.sh" --cached); then
    echo "build-package-windows: no Qt for Windows in the cache: run 'make qt-windows' first" >&2
    exit 1
fi
launcher=""
command -v ccache >/dev/null 2>&1 && launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
# shellcheck disable=SC2086
cmake -S "$root" -B "$build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64-qt.cmake" \
      -DTRELVIK_QT_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
      -DTRELVIK_TESTS=OFF -DTRELVIK_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
      $launcher
cmake --build "$build" -j "$jobs"
rm -f "$build"/trelvik-*-x64*
(cd "$build" && cpack)

msi=$(ls "$build"/trelvik-*-x64.msi)
zip=$(ls "$build"/trelvik-*-x64-portable.zip)
rm -f "$build"/trelvik-*-x64.json
for table in Component File Shortcut Registry; do
    echo "build-package-windows: $table table, $(msiinfo export "$msi" $table | tail -n +4 | wc -l) rows"
done
msiinfo export "$msi" Shortcut | tail -n +4
msiinfo export "$msi" Property | tail -n +4
echo "build-package-windows: $msi ($(stat -c %s "$msi") bytes)"
echo "build-package-windows: $zip ($(stat -c %s "$zip") bytes)"
