#!/bin/sh
# The strip that `make package` gives CMake (CMAKE_STRIP): what debhelper's
# dh_strip does to a program, dropping the compiler's version notes (.comment)
# along with the symbols that nothing links against.
exec strip --remove-section=.comment --remove-section=.note --strip-unneeded "$@"
