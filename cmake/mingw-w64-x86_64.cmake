# Cross-builds for 64-bit Windows with Debian's MinGW-w64 compilers (the posix
# thread model, which std::thread and std::mutex need). Everything is linked
# statically, so the programs run without any DLL of the compiler beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TRELVIK_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TRELVIK_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TRELVIK_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TRELVIK_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TRELVIK_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# To run the tests on the build machine, pass
# -DCMAKE_CROSSCOMPILING_EMULATOR=wine (make test-windows does).
