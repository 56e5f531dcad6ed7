#!/bin/sh
# Runs every benchmark against the release build in $1 (default: build).
set -eu
cd "$(dirname "$0")/.."
BUILD=${1:-build}
for script in bench/*/run.sh; do
    [ -x "$script" ] || continue
    echo "== $script"
    "$script" "$BUILD"
done
