#!/bin/sh
# The walk under a real descriptor limit, stressed: COPIES copies at once of
# ListDirectoryTest.NoDirectoryIsDroppedUnderARealDescriptorLimit (each run
# walks a 3,000-level chain under ulimit -n 1024, 64 and 16 in children),
# beside BUSY busy loops and USR_WALKS endless walks of /usr, all on the cores
# CORES, until every copy has run RUNS times. Prints, for each build, the
# walks done and those that lost lines (each a failed comparison with the
# unlimited walk), the children that did not end well, and the sanitizers'
# reports. Not part of `make test`: it takes minutes per build.
#
# Usage: bench/stress/fd_limit.sh [BUILD_DIR|TEST_BINARY...]
#   default: build-plain build-test build-tsan (Release, ASan+UBSan, TSan,
#   configured as the Makefile configures them, and only the walker's tests
#   built when they are missing)
# Environment: CORES (0,1), COPIES (12), RUNS (28 runs a copy: 1,008 walks),
#   BUSY (3), USR_WALKS (2), JOBS (8, for building), KEEP_LOGS (empty: removed)
set -eu
cd "$(dirname "$0")/../.."
CORES=${CORES:-0,1}
COPIES=${COPIES:-12}
RUNS=${RUNS:-28}
BUSY=${BUSY:-3}
USR_WALKS=${USR_WALKS:-2}
JOBS=${JOBS:-8}
TEST=ListDirectoryTest.NoDirectoryIsDroppedUnderARealDescriptorLimit
WALKS_PER_RUN=3 # ulimit -n 1024, 64 and 16
[ "$#" -gt 0 ] || set -- build-plain build-test build-tsan

work=$(mktemp -d)
load=
cleanup() {
    for pid in $load; do
        kill "$pid" 2>/dev/null || true
    done
    [ -n "${KEEP_LOGS:-}" ] && echo "logs kept in $work" || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The flags of the Makefile's build of that name.
configure() {
    case "$(basename "$1")" in
    build-plain) cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=Release -DTRELVIK_BENCH=OFF ;;
    build-test) cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=Debug -DTRELVIK_SANITIZE=ON -DTRELVIK_BENCH=OFF ;;
    build-tsan) cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=Debug -DTRELVIK_TSAN=ON -DTRELVIK_BENCH=OFF ;;
    *) echo "$1: not configured, and not one of the Makefile's builds" >&2; exit 2 ;;
    esac
}

binary_of() {
    build=$1
    if [ -f "$build" ] && [ -x "$build" ]; then
        echo "$build" # a test binary kept from another build
        return
    fi
    [ -f "$build/CMakeCache.txt" ] || configure "$build" >/dev/null
    cmake --build "$build" -j "$JOBS" --target trelvik_listing_tests >/dev/null
    echo "$build/tests/listing/trelvik_listing_tests"
}

start_load() {
    load=
    i=0
    while [ "$i" -lt "$BUSY" ]; do
        taskset -c "$CORES" sh -c 'while :; do :; done' &
        load="$load $!"
        i=$((i + 1))
    done
    i=0
    while [ "$i" -lt "$USR_WALKS" ]; do
        taskset -c "$CORES" sh -c 'while :; do find /usr >/dev/null 2>&1; done' &
        load="$load $!"
        i=$((i + 1))
    done
}

stop_load() {
    for pid in $load; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    load=
}

count() { cat "$work"/copy.*.log | grep -c "$1" || true; }

for build in "$@"; do
    binary=$(binary_of "$build")
    rm -f "$work"/copy.*.log
    start_load
    started=$(date +%s)
    copies=
    i=0
    while [ "$i" -lt "$COPIES" ]; do
        # The tests' own temporary trees, each copy its own.
        taskset -c "$CORES" "$binary" --gtest_filter="$TEST" --gtest_repeat="$RUNS" \
            >"$work/copy.$i.log" 2>&1 &
        copies="$copies $!"
        i=$((i + 1))
    done
    for pid in $copies; do
        wait "$pid" || true
    done
    stop_load
    seconds=$(($(date +%s) - started))
    runs=$(count "^\[ *\(OK\|FAILED\) *\] $TEST (")
    failed_runs=$(count "^\[ *FAILED *\] $TEST (")
    lost=$(count '^ulimit -n [0-9]*$')
    children=$(count 'the child under ulimit -n')
    reports=$(count 'ERROR: AddressSanitizer\|runtime error:\|WARNING: ThreadSanitizer')
    echo "$build: $((runs * WALKS_PER_RUN)) walks ($runs runs of $COPIES copies on cores $CORES" \
         "beside $BUSY busy loops and $USR_WALKS walks of /usr, ${seconds}s):" \
         "$lost lost, $failed_runs runs failed, $children children ended badly, $reports sanitizer reports"
    if [ "$failed_runs" -gt 0 ] && [ -n "${KEEP_LOGS:-}" ]; then
        grep -h -B2 -A6 'ulimit -n' "$work"/copy.*.log | head -40
    fi
done
