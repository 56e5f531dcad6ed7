#!/bin/sh
# The scan of a drive C: of 100,000 entries under Wine against cmd's dir
# (scan_bench.py), from the cross-built Windows tests' build folder;
# WINDOWS_SCAN_REFERENCE names an earlier build's trelvik_walk_drive.exe to
# run in the same rounds. The tree is made once under bench/data/.
# Usage: bench/windows/run.sh WIN_BUILD_DIR (make test-windows's build-windows)
set -eu
cd "$(dirname "$0")/../.."
BUILD=${1:-build-windows}
cmake --build "$BUILD" --target trelvik_walk_drive >/dev/null
exec python3 bench/windows/scan_bench.py "$BUILD/tests/windows/trelvik_walk_drive.exe" bench/data \
    ${WINDOWS_SCAN_REFERENCE:+"$WINDOWS_SCAN_REFERENCE"}
