# The window's offscreen tests on Windows, or cross-built and run under Wine:
# the form, the view, the save contract and the main window. Included from
# tests/CMakeLists.txt, so the folders are those of the Linux build; what
# cannot run on Windows is left out here or in the sources, each with its
# reason:
#   - the tests on a real X server (xcb, xdotool, wmctrl, openbox): X11's;
#   - the save dialog never opening a file (inotify sees the openings): Linux's;
#   - the scan command's tests (tests/scan) and the main window's scan with
#     keys typed during it: they make a small tree drive C:, which on Windows
#     is the system's own drive; the end-to-end run under Wine scans it whole;
#   - the full disk of the save contract (/dev/full): Windows has no such device;
#   - Qt's painting threads counted at rest (/proc/self/task): Linux's;
#   - the memory limits (RLIMIT_AS) and the sanitizers: POSIX's and GCC's on
#     Linux only.

# The tests are found when they run, not when they are built: under Wine at
# build time there is no prefix set up yet.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
# One folder for every test program, with one qt.conf beside them.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/gui-bin)

# Under Wine Qt finds its plugins in its own prefix and its translations in
# Debian's, both through drive Z:, the root of the build machine.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(TRELVIK_TEST_QT_TRANSLATIONS /usr/share/qt6/translations CACHE PATH
      "Qt's translations for the window's tests under Wine")
  file(WRITE ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/qt.conf
       "[Paths]\nPrefix = Z:${QT6_INSTALL_PREFIX}\nTranslations = Z:${TRELVIK_TEST_QT_TRANSLATIONS}\n")
endif()

add_subdirectory(forms)
add_subdirectory(strings)
# The view's and the main window's tests drive the widgets with QtTest, which
# scripts/build-qt-windows.sh builds; a Qt for Windows without it leaves them
# out, and says so.
find_package(Qt6 QUIET COMPONENTS Test)
if(Qt6Test_FOUND)
  add_subdirectory(richedit)
  add_subdirectory(ui)
else()
  message(WARNING "This Qt for Windows has no QtTest: the view's and the main window's "
                  "tests (tests/richedit, tests/ui) are left out")
endif()

# Under Wine the test programs find Qt's DLLs and the compiler's runtime beside
# them, as the deployed program does.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  get_target_property(trelvik_test_qt_core Qt6::Core IMPORTED_LOCATION_RELEASE)
  if(NOT trelvik_test_qt_core)
    get_target_property(trelvik_test_qt_core Qt6::Core IMPORTED_LOCATION)
  endif()
  get_filename_component(trelvik_test_qt_bin "${trelvik_test_qt_core}" DIRECTORY)
  file(GLOB trelvik_test_dlls "${trelvik_test_qt_bin}/Qt6*.dll")
  foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                    OUTPUT_VARIABLE trelvik_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND trelvik_test_dlls "${trelvik_runtime}")
  endforeach()
  file(COPY ${trelvik_test_dlls} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  # Qt's offscreen platform reads its fonts from one folder (QT_QPA_FONTDIR,
  # which scripts/test-windows.sh points here): the faces the Linux tests see.
  file(MAKE_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/fonts)
  file(GLOB trelvik_test_fonts /usr/share/fonts/truetype/dejavu/DejaVuSans*.ttf
                               /usr/share/fonts/truetype/liberation2/LiberationSans*.ttf)
  file(COPY ${trelvik_test_fonts} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/fonts)
endif()
