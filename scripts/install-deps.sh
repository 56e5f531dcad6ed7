#!/bin/sh
# Installs the Debian packages that the build and the tests need, and only
# those that are missing, so a second run costs nothing. With --bench it also
# installs the reference tools that only the benchmarks run; with --windows,
# also the Windows cross-build and Wine that make test-windows runs.
set -eu

# apt-get runs with --no-install-recommends, so what a desktop session of the
# program uses from Qt's recommends is named here: the GTK platform theme (the
# desktop's theme and colours on GTK desktops) and the Qt translations; with
# qt6-wayland, which nothing recommends, it runs natively on Wayland (weston
# is the compositor of the Wayland test). The X11 platform plugin comes with
# libqt6gui6 itself.
PACKAGES="
  build-essential cmake make pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev
  qt6-base-private-dev libxcb1-dev
  libgtest-dev libgmock-dev
  fonts-liberation2 fonts-dejavu-core qt6-translations-l10n
  xvfb xauth xdotool xclip openbox wmctrl x11-utils python3
  exfatprogs exfat-fuse fuse3 libfuse3-dev
  qt6-wayland qt6-gtk-platformtheme weston
  desktop-file-utils appstream
  dbus-daemon at-spi2-core
"
# MinGW-w64 for 64-bit Windows with the posix thread model only (the mingw-w64
# metapackage would add the 32-bit compilers too); GoogleTest as sources, to be
# cross-built; Wine to run the results; locales for the Russian locale that
# gives Wine the Cyrillic ANSI code page; what building Qt for Windows from
# Debian's source takes (dpkg-source, Ninja); xwd for the screenshot of the
# program under Wine; wixl and msitools to build and read the Windows
# Installer package, unzip to unpack the portable zip (CPack writes it
# itself).
WINDOWS_PACKAGES="
  g++-mingw-w64-x86-64-posix googletest wine wine64 locales
  dpkg-dev ninja-build x11-apps
  wixl msitools unzip
"
BENCH_PACKAGES="
  fd-find
"
# With --package, also what make package and scripts/check-package.sh run.
PACKAGE_PACKAGES="
  file lintian debootstrap
"
case "${1:-}" in
    --package) PACKAGES="$PACKAGES $PACKAGE_PACKAGES" ;;
    --bench) PACKAGES=$BENCH_PACKAGES ;;
    --windows) PACKAGES="$PACKAGES $WINDOWS_PACKAGES" ;;
esac

missing=""
for package in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
        missing="$missing $package"
    fi
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1; then
    as_root="sudo"
else
    echo "install-deps: missing packages:$missing (run as root or install sudo)" >&2
    exit 1
fi

echo "install-deps: installing$missing"
$as_root apt-get update -q
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -q --no-install-recommends $missing
