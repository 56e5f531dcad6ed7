# Cross-builds the layers below the window for 64-bit Windows with Debian's
# MinGW-w64 compilers. Everything is linked statically, so the programs run
# without any DLL of the compiler beside them. The whole program, window
# included, is built with mingw-w64-x86_64-qt.cmake instead.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64-common.cmake)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
