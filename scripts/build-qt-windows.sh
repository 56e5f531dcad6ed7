#!/bin/sh
# Builds Qt 6 for 64-bit Windows (MinGW-w64, posix threads) from Debian's own
# qt6-base source package, the same version as the Linux Qt the program is
# built with, and installs it into a cache outside the clone, named by the
# source version, so that only the first run pays. Prints the install prefix
# on its last line of output.
#   scripts/build-qt-windows.sh [jobs]
#   scripts/build-qt-windows.sh --cached   prints the prefix if it is there,
#                                          fails without building otherwise
#
# Only what the program and its tests need: QtCore, QtGui, QtWidgets, QtTest
# (the window's tests), the windows and offscreen platform plugins, the
# Windows style plugin and PNG; no network, SQL, XML, D-Bus, OpenGL, Direct2D,
# printing, examples or docs. Host tools (moc, rcc, uic) come from Debian's
# own qt6-base-dev-tools. Without Direct2D, DirectWrite 3 goes too: this Qt
# builds its DirectWrite font database only beside Direct2D, but the windows
# plugin links to it whenever DirectWrite 3 is on. Text is drawn through GDI,
# Qt's default on Windows.
set -eu
cached_only=false
if [ "${1:-}" = "--cached" ]; then
    cached_only=true
    shift
fi
jobs=${1:-$(nproc)}
cache=${TRELVIK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/trelvik}

if [ "$(id -u)" -eq 0 ]; then as_root=""; else as_root="sudo"; fi

say() {
    echo "build-qt-windows: $*" >&2
}

has_source_entries() {
    grep -Eqs '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' \
        /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources
}

# The source entries mirror the binary ones already configured.
add_source_entries() {
    list=/etc/apt/sources.list.d/trelvik-deb-src.sources
    say "adding Debian's source entries ($list)"
    {
        for file in /etc/apt/sources.list.d/*.sources; do
            [ -e "$file" ] || continue
            sed -n '/^Types:.*\bdeb\b/,/^$/p' "$file" | sed 's/^Types:.*/Types: deb-src/'
            echo
        done
        for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
            [ -e "$file" ] || continue
            sed -n 's/^[[:space:]]*deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\(http[^[:space:]]*debian[^[:space:]]*[[:space:]].*\)/URIs: \2/p' "$file" |
                while read -r _ uri suite components; do
                    printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n\n' "$uri" "$suite" "$components"
                done
        done
    } | $as_root tee "$list" >/dev/null
    $as_root apt-get update -q
}

source_version() {
    apt-cache showsrc qt6-base 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n 1
}

# The version of the cached Qt is known without asking apt.
if $cached_only; then
    for complete in "$cache"/qt6-base-*-mingw64/.complete; do
        [ -f "$complete" ] || continue
        dirname "$complete"
        exit 0
    done
    say "no Qt for Windows in $cache"
    exit 1
fi

version=$(source_version)
if [ -z "$version" ]; then
    has_source_entries || add_source_entries
    version=$(source_version)
fi
if [ -z "$version" ]; then
    $as_root apt-get update -q
    version=$(source_version)
fi
[ -n "$version" ] || { say "apt cannot find the qt6-base source package"; exit 1; }

host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)
if [ "$host_version" != "$version" ]; then
    say "note: the source is $version, the host's Qt tools are ${host_version:-missing}"
fi

prefix="$cache/qt6-base-$version-mingw64"
work="$cache/build-qt6-base-$version"
build="$work/build"
launcher=""
command -v ccache >/dev/null 2>&1 && launcher="-ccache"
# The whole configuration, kept beside the build: a build made with another is
# configured anew in the same tree, and only what changed is rebuilt. A build
# that kept no record of its configuration is taken as it is.
configuration="-prefix $prefix -release -shared -xplatform win32-g++ -qt-host-path /usr $launcher
  -nomake examples -nomake tests -no-pkg-config -no-dbus -no-opengl -no-icu -no-zstd
  -qt-zlib -qt-pcre -qt-libpng -qt-harfbuzz -qt-freetype -qt-doubleconversion
  -no-libjpeg -no-gif
  -no-feature-network -no-feature-sql -no-feature-xml -no-feature-concurrent
  -no-feature-printsupport -no-feature-vulkan -no-feature-androiddeployqt
  -no-feature-tabletevent -no-feature-dbus -no-feature-direct2d -no-feature-directwrite3
  -no-feature-textmarkdownreader -no-feature-textmarkdownwriter"
if [ -f "$prefix/.complete" ] &&
   { [ ! -f "$build/trelvik-configuration" ] || [ "$(cat "$build/trelvik-configuration")" = "$configuration" ]; }; then
    say "reusing $prefix"
    echo "$prefix"
    exit 0
fi
rm -f "$prefix/.complete"

mkdir -p "$work"
started=$(date +%s)

# Fetched and unpacked once; dpkg-source applies Debian's patches.
if [ ! -f "$work/source/.unpacked" ]; then
    say "fetching qt6-base $version"
    rm -rf "$work/download" "$work/source"
    mkdir -p "$work/download"
    (cd "$work/download" && apt-get source --download-only -q "qt6-base=$version")
    dsc=$(ls "$work/download"/qt6-base_*.dsc)
    say "unpacking and applying Debian's patches"
    dpkg-source --no-check -x "$dsc" "$work/source" >/dev/null
    touch "$work/source/.unpacked"
fi

# A MinGW toolchain file of Qt's own build: the project's is for static
# programs, Qt is built shared.
toolchain="$work/mingw-w64-qt.cmake"
cat > "$toolchain" <<'EOF'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

if [ ! -f "$build/build.ninja" ] ||
   [ "$(cat "$build/trelvik-configuration" 2>/dev/null)" != "$configuration" ]; then
    say "configuring"
    mkdir -p "$build"
    # A new configuration starts from an empty cache; the objects stay.
    rm -f "$build/CMakeCache.txt" "$build/trelvik-configuration"
    # shellcheck disable=SC2086
    (cd "$build" && "$work/source/configure" $configuration \
        -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF) > "$work/configure.log" 2>&1 ||
        { tail -n 40 "$work/configure.log" >&2; say "configure failed: $work/configure.log"; exit 1; }
    echo "$configuration" > "$build/trelvik-configuration"
fi

say "building with $jobs jobs (ninja's [done/total] below)"
cmake --build "$build" --parallel "$jobs"
say "installing into $prefix"
cmake --install "$build" > "$work/install.log"
for needed in bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll bin/Qt6Test.dll \
              plugins/platforms/qwindows.dll plugins/platforms/qoffscreen.dll \
              plugins/styles/qwindowsvistastyle.dll; do
    [ -f "$prefix/$needed" ] || { say "the build made no $needed"; exit 1; }
done
touch "$prefix/.complete"
say "built in $(( $(date +%s) - started )) s of wall time; processor time of this script and what it ran (user, system):"
times >&2
echo "$prefix"
