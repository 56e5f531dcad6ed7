#!/bin/sh
# Runs the cross-built Windows tests under Wine: a fresh Wine prefix inside the
# build folder, the Russian locale (Wine takes its ANSI code page, 1251, from
# it), and a kept wineserver. With folders of the build named, only their
# tests run.
#   scripts/test-windows.sh <build folder> <jobs> [test folder...]
set -eu
build=$(cd "$1" && pwd)
jobs=${2:-2}
if [ "$#" -ge 2 ]; then shift 2; else shift "$#"; fi
[ "$#" -gt 0 ] || set -- .

if ! locale -a 2>/dev/null | grep -qi '^ru_RU\.utf-\?8$'; then
    if [ "$(id -u)" -eq 0 ]; then as_root=""; else as_root="sudo"; fi
    echo "test-windows: generating the ru_RU.UTF-8 locale"
    # Named in locale.gen too, so that the next locale-gen (an upgrade of the
    # locales package runs one) keeps it.
    if [ -f /etc/locale.gen ]; then
        $as_root sed -i 's/^# *\(ru_RU\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    fi
    $as_root localedef -i ru_RU -f UTF-8 ru_RU.UTF-8
fi

WINEPREFIX="$build/wineprefix"
WINEDEBUG=-all
LC_ALL=ru_RU.UTF-8
export WINEPREFIX WINEDEBUG LC_ALL
# Not an X display: console programs need none, the window's tests run on
# Qt's offscreen platform, and a window from Wine must not appear on someone's
# desktop.
unset DISPLAY WAYLAND_DISPLAY
# The offscreen platform's fonts, copied beside the window's tests.
QT_QPA_FONTDIR="Z:$build/tests/gui-bin/fonts"
export QT_QPA_FONTDIR

rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# Wine's background services must start here, with their output going nowhere:
# started inside ctest they would inherit its pipes and hold it open for ever.
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
wineboot -i >/dev/null 2>&1 </dev/null

status=0
for folder in "$@"; do
    (cd "$build/$folder" && ctest --output-on-failure --timeout 300 -j "$jobs") || status=1
done
exit "$status"
