#!/bin/sh
# The GUI layers are built unchanged by a Qt for Windows, so they make no call
# to the operating system of their own: what is system-specific lives in
# platform/core and platform/search. Fails with the offending lines.
#   gui_layers_portable.sh <source folder>
set -u
cd "$1" || exit 2
found=$(grep -nE \
    -e '#[[:space:]]*include[[:space:]]*<(unistd|fcntl|dirent|pthread|signal|poll|termios|pwd|grp|dlfcn|spawn|windows|io|direct)\.h>' \
    -e '#[[:space:]]*include[[:space:]]*<sys/' \
    -e '(^|[^A-Za-z0-9_])::(open|openat|close|read|write|fork|kill|pipe|dup|dup2|chdir|getcwd|flock|fcntl|unlink|mkdir|stat|fstat)[[:space:]]*\(' \
    -r --include='*.cpp' --include='*.h' platform/forms platform/richedit platform/graphics ui app)
if [ -n "$found" ]; then
    echo "system calls in the GUI layers (move them behind platform/core):"
    echo "$found"
    exit 1
fi
echo "GUI layers: no system calls of their own"
