#!/bin/sh
# The whole scan in the real window under its own Xvfb against `find` and `fd`
# on the same trees, made once under bench/data/. SCAN_ROWS picks rows (see
# scan_bench.py), e.g. SCAN_ROWS=warm100k bench/scan/run.sh build
# Usage: bench/scan/run.sh BUILD_DIR (a release build)
set -eu
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
cmake --build "$BUILD" --target trelvik_bench_scan trelvik_bench_walker trelvik_grow_tree >/dev/null
exec python3 bench/scan/scan_bench.py "$BUILD/bench/scan/trelvik_bench_scan" bench/data
