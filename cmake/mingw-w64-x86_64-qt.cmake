# Cross-builds the whole program for 64-bit Windows against a Qt for MinGW-w64
# built shared (scripts/build-qt-windows.sh), whose prefix TRELVIK_QT_PREFIX
# names (-D or the environment).
#
# Linked against the compiler's runtime DLLs (libstdc++-6, libgcc_s_seh-1,
# libwinpthread-1), not statically: Qt's DLLs use those, and a second, static
# copy of the C++ runtime inside the program would give it an allocator, an
# exception machinery and std::string objects of its own beside Qt's. Objects
# that cross between the two (an exception thrown through a Qt callback, a
# std::string Qt hands back) would then meet a runtime that does not know
# them. The deployed folder carries the three DLLs (see app/CMakeLists.txt).
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64-common.cmake)

if(NOT TRELVIK_QT_PREFIX AND DEFINED ENV{TRELVIK_QT_PREFIX})
  set(TRELVIK_QT_PREFIX "$ENV{TRELVIK_QT_PREFIX}")
endif()
if(NOT TRELVIK_QT_PREFIX OR NOT EXISTS "${TRELVIK_QT_PREFIX}/lib/cmake/Qt6/Qt6Config.cmake")
  message(FATAL_ERROR "TRELVIK_QT_PREFIX must name a Qt for MinGW-w64 "
                      "(scripts/build-qt-windows.sh prints one); it is '${TRELVIK_QT_PREFIX}'")
endif()
# Try-compiles see the same variable.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TRELVIK_QT_PREFIX)

list(APPEND CMAKE_FIND_ROOT_PATH "${TRELVIK_QT_PREFIX}")
list(APPEND CMAKE_PREFIX_PATH "${TRELVIK_QT_PREFIX}")
# The tools that run during the build (moc, uic, rcc) are the host's, those
# of Debian's own Qt of the same version.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
