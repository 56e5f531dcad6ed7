#!/bin/sh
# Compiles the window's own code for Windows, without linking it: Debian has
# no Qt for Windows, but its Qt headers are the same for every system, so
# MinGW-w64 can check every translation unit of the window against them, with
# the form header and the meta-object code from the host's uic and moc. A
# POSIX header or call in the window code, or an #ifdef branch that does not
# compile on Windows, fails here.
#   scripts/check-windows-gui.sh <output folder> [jobs]
#
# Debian's qconfig.h and qt*-config.h describe its own Linux build of Qt (xcb
# on, for one), not a Windows one; the system itself (Q_OS_WIN, _WIN32) comes
# from the compiler, as on Windows. Where a Qt feature differs between the two
# builds, this check sees the Linux one.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
jobs=${2:-2}

# Every .cpp of these folders is a translation unit of the window.
FOLDERS="platform/forms platform/richedit platform/graphics ui app"
# Headers they include from the layers below.
BELOW="platform/core platform/text listing"

CXX=x86_64-w64-mingw32-g++-posix
headers=$(qmake6 -query QT_INSTALL_HEADERS)
tools=$(qmake6 -query QT_HOST_LIBEXECS)
mkspec=$(qmake6 -query QT_INSTALL_ARCHDATA)/mkspecs/win32-g++
for needed in "$headers/QtWidgets/QWidget" "$tools/moc" "$tools/uic" "$mkspec"; do
    [ -e "$needed" ] || { echo "check-windows-gui: $needed is missing" >&2; exit 1; }
done

# The arguments go to moc and the compiler in response files, one a line:
# moc takes each line whole, the compiler splits it at blanks.
case "$root$out$headers$tools$mkspec" in
    *[[:space:]]*) echo "check-windows-gui: a path has a blank in it" >&2; exit 1 ;;
esac
lines() {
    printf '%s\n' "$@"
}

rm -rf "$out/include" "$out/moc" "$out/logs"
mkdir -p "$out/include" "$out/moc" "$out/logs"

# The definitions that a Release build against Qt for MinGW gets: the
# project's, those of Qt's modules, and those of Qt's Windows platform target.
DEFINES="-DNDEBUG -DQT_NO_DEBUG -DQT_CORE_LIB -DQT_GUI_LIB -DQT_WIDGETS_LIB
  -DWIN32 -DWIN64 -D_WIN64 -D_ENABLE_EXTENDED_ALIGNED_STORAGE -DMINGW_HAS_SECURE_API=1
  -DUNICODE -D_UNICODE"
QT_DIRS="$headers $headers/QtCore $headers/QtGui $headers/QtWidgets $mkspec"
# A part's private/ folder is on its own sources' include path alone, as in
# the real build.
includes="-I$out/include"
for folder in $FOLDERS $BELOW; do
    includes="$includes -I$root/$folder"
done
for folder in $FOLDERS; do
    if [ -d "$root/$folder/private" ]; then
        includes="$includes -I$root/$folder/private"
    fi
done

# Qt's headers are system headers to the compiler, as in the real build: the
# project's warnings are for its own code.
# shellcheck disable=SC2086
{
    lines -std=c++20 -fsyntax-only -Werror -Wall -Wextra -Wpedantic -Wshadow \
          -Wconversion -Wsign-conversion -Wnon-virtual-dtor -Woverloaded-virtual
    lines $DEFINES $includes
    for dir in $QT_DIRS; do lines -isystem "$dir"; done
} > "$out/compile.rsp"

# moc gets the Windows compiler's predefined macros, as CMake's AUTOMOC gives
# it the compiler's, so that it reads the #ifdef branches Windows compiles.
$CXX -std=c++20 -dM -E -x c++ /dev/null > "$out/moc_predefs.h"
# shellcheck disable=SC2086
{
    lines --include "$out/moc_predefs.h" $DEFINES $includes
    for dir in $QT_DIRS; do lines "-I$dir"; done
} > "$out/moc.rsp"

"$tools/uic" "$root/ui/Unit1.ui" -o "$out/include/ui_Unit1.h"

# The units: every source, and the meta-object code of every header that
# declares a QObject class (as AUTOMOC finds them).
declares_meta_object() {
    grep -qE '\b(Q_OBJECT|Q_GADGET|Q_NAMESPACE)\b' "$1"
}
: > "$out/units"
sources=0
generated=0
for folder in $FOLDERS; do
    found=0
    for source in "$root/$folder"/*.cpp; do
        [ -f "$source" ] || continue
        found=$((found + 1))
        echo "$source" >> "$out/units"
        # A class declared in a source file has its meta-object code included
        # by that file, as "Name.moc".
        if declares_meta_object "$source"; then
            "$tools/moc" @"$out/moc.rsp" "$source" -o "$out/include/$(basename "$source" .cpp).moc"
        fi
    done
    [ "$found" -gt 0 ] || { echo "check-windows-gui: no .cpp in $folder" >&2; exit 1; }
    sources=$((sources + found))
    for header in "$root/$folder"/*.h "$root/$folder"/private/*.h; do
        [ -f "$header" ] || continue
        if declares_meta_object "$header"; then
            output="$out/moc/moc_$(dirname "${header#"$root"/}" | tr / _)_$(basename "$header" .h).cpp"
            "$tools/moc" @"$out/moc.rsp" "$header" -o "$output"
            generated=$((generated + 1))
            echo "$output" >> "$out/units"
        fi
    done
done

# Each unit's messages go to its own log, shown whole if it fails, so that
# parallel compilers do not interleave them.
export CXX out
# shellcheck disable=SC2016
if ! xargs -P "$jobs" -n 1 sh -c '
        log="$out/logs/$(echo "$1" | tr / _).log"
        $CXX @"$out/compile.rsp" "$1" > "$log" 2>&1 && exit 0
        echo "check-windows-gui: $1 does not compile for Windows:" >&2
        cat "$log" >&2
        exit 1' sh < "$out/units"; then
    exit 1
fi

echo "check-windows-gui: $((sources + generated)) translation units of the window" \
     "($sources sources, $generated moc outputs) compile for Windows"
