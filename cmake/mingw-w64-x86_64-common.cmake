# What both MinGW-w64 cross-builds share: Debian's compilers for 64-bit
# Windows with the posix thread model (std::thread and std::mutex need it),
# and searches kept to the target's own files.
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
